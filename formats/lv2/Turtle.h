#pragma once

// What the layer adds to, and mends in, the description files the framework's wrapper writes into
// the bundle at build time (the build runs the framework's helper, which asks the plug-in to write
// them). Each function checks that the framework's text is the one it expects and says why not,
// so that a framework writing otherwise stops the build instead of shipping a wrong description.

#include "../../processor/Parametres.h"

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
// ports from premierIndex on (after the framework's last port), and the options and
// bounded-block-length features made optional, since the layer supplies them to the wrapper when a
// host does not.
Retouche retoucherDsp (const std::string& dsp,
                       const char* uriPlugin,
                       uint32_t premierIndex,
                       const Identite& identite,
                       const Table& table = PARAMETRES);

// manifest.ttl without the presets that have no name (a blank line in hosts' preset menus; the
// one the framework writes for the plug-in's single program only selects that program, which
// changes nothing).
Retouche retoucherManifeste (const std::string& manifeste);

} // namespace velouta::lv2
