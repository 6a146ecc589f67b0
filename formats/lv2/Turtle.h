#pragma once

// What the layer adds to, and mends in, the description files the framework's wrapper writes into
// the bundle at build time (the build runs the framework's helper, which asks the plug-in to write
// them), and the factory presets' file it writes beside them. Each mend checks that the
// framework's text is the one it expects and says why not, so that a framework writing otherwise
// stops the build instead of shipping a wrong description.

#include "../../processor/Parametres.h"
#include "../../processor/Prereglages.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velouta::lv2
{

struct Retouche
{
    std::string texte;  // the mended file
    std::string erreur; // empty when the framework's text was as expected
};

// What the description says of the plug-in beyond the framework's words.
struct Identite
{
    std::string_view version; // the release, x.y.z
    std::string_view licence; // the licence's URI
};

// dsp.ttl: the plug-in's class, licence and version (Identite), the seven settings as control input
// ports after the framework's last port, no required feature (the layer supplies each one to the
// wrapper when a host does not), the message ports optional and the enabled port as GStreamer
// needs it, and what validators refuse of the patch properties.
Retouche retoucherDsp (const std::string& dsp,
                       const char* uriPlugin,
                       const Identite& identite,
                       const Table& table = PARAMETRES);

// ui.ttl without the extension data and features the LV2 schemas refuse there.
Retouche retoucherUi (const std::string& ui);

// The port numbers an instance connects by, as the bundle's dsp.ttl gives them.
struct NumerotationPorts
{
    uint32_t audio = 0; // the audio ports are 0 to audio - 1
    uint32_t atomesEntree = 0, atomesSortie = 0;
    uint32_t premierReglage = 0; // the settings' ports, in the table's order, are the last
};
struct LectureNumerotation
{
    NumerotationPorts ports;
    std::string erreur; // empty when the description is as the layer expects
};
LectureNumerotation lireNumerotation (const std::string& dsp, const Table& table = PARAMETRES);

// manifest.ttl without the presets the framework writes for the plug-in's programs: there is a
// single program, and selecting it changes nothing, so in hosts' preset menus it would only be an
// entry that does nothing. They are known by their URIs and their program key, not by their
// labels, which are the program's name.
Retouche retoucherManifeste (const std::string& manifeste);

// A factory preset's URI: under the plug-in's, so that it stays the plug-in's own whatever bundle
// carries it, and apart from the framework's program presets (uriPlugin:presetN).
std::string uriPreset (const char* uriPlugin, const Prereglage& p);

// The factory presets, from the presets' table. Hosts list presets from the manifest: there each
// one is announced as a preset of the plug-in, described in presets.ttl.
std::string annoncesPresets (const char* uriPlugin);

// presets.ttl: each preset's name, its seven values on the settings' control ports, and the state
// the plug-in saves at those values (etats[i], the wrapper's text). The state makes the preset
// whole: a setting moved from the window or by a patch message leaves its port as it was, and a
// preset's port value equal to that old one would otherwise not reach the setting. Hosts that
// only write ports get the values all the same.
std::string presetsLv2 (const char* uriPlugin,
                        std::string_view cleEtat,
                        const std::array<std::string, PREREGLAGES.size()>& etats,
                        const Table& table = PARAMETRES);

} // namespace velouta::lv2
