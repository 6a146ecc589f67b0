#pragma once

// A bare LV2 host for the tests, close to the metal: it opens the built bundle's library itself,
// hands instantiate the features the way a given host does, connects every port, runs blocks,
// writes patch messages into the plug-in's input and reads those it writes back. What it knows
// of the ports it reads from the bundle's description, through lilv.

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aides
{

// How the host hands the maximum block length to instantiate.
enum class FormeBloc
{
    int4,    // a 4-byte atom:Int, as the LV2 headers define it
    int8,    // an atom:Int 8 bytes long (a size_t: Audacity 3.2)
    long8,   // an 8-byte atom:Long
    absente, // no options feature and no bounded-block-length promise (ffmpeg 5.1)
};

// What else the host hands to instantiate: every feature it has, some but no URI map (nor the
// options, whose keys are URIDs), or none at all (lv2proc and ecasound).
enum class Fournies
{
    toutes,
    sansCarte,
    aucune,
};

// The built bundle, described through lilv, and its URIDs.
struct BundleLv2
{
    static BundleLv2& le();

    LilvWorld* monde = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::string bibliotheque; // the plug-in's shared library
    LV2_URID_Map carte {};
    LV2_URID_Unmap inverse {};

    LV2_URID urid (const std::string& uri);
    const char* uri (LV2_URID id) const;
    uint32_t indice (const char* symbole) const;
    uint32_t nombrePorts() const;

private:
    BundleLv2();
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> noms {""};
};

class Lv2Essai
{
public:
    static constexpr uint32_t tailleMax = 4096;

    // Instantiates through the entry point `symbole` of the bundle's library (the one hosts call
    // by default), the block length given as `forme` with the value `longueur`. Through another
    // entry point, only whether it starts is tried: no port is connected, nothing may run.
    // With `brancherMessages` false, the message ports stay unconnected, as hosts that speak only
    // audio and control ports leave them (PipeWire's filter chain); a host without a URI map can
    // forge no message, and leaves them so too.
    explicit Lv2Essai (FormeBloc forme = FormeBloc::int4,
                       int64_t longueur = 512,
                       const char* symbole = "lv2_descriptor",
                       bool brancherMessages = true,
                       Fournies fournies = Fournies::toutes);
    ~Lv2Essai();

    bool valide() const { return handle != nullptr; }
    LilvInstance* lilv() { return &instanceLilv; }

    // What the host writes into a control input port.
    void port (const char* symbole, float valeur);
    // A patch:Set or a patch:Get (of one setting, or of all when id is null) in the next run.
    void regler (const char* id, float valeur);
    void demander (const char* id = nullptr);

    // One run of n samples of `entree` on both inputs; returns the left output.
    std::vector<float> executer (const std::vector<float>& entree);
    std::vector<float> executer (uint32_t n) { return executer (std::vector<float> (n, 0.0f)); }

    // The patch:Set messages the plug-in wrote in the last run, by setting.
    std::multimap<std::string, float> annonces() const;
    // The settings held in the state the plug-in saves now.
    std::map<std::string, float> etatSauve();
    // A restore that finds nothing of the plug-in's own (as jalv does with the plug-in's
    // description before its -c values); returns what the plug-in answered.
    uint32_t restaurerRien();
    // A restore that finds `texte` where the plug-in keeps its state, as a session or preset
    // file would hand it; returns what the plug-in answered.
    uint32_t restaurerTexte (const std::string& texte);

private:
    void connecterAtomes();

    BundleLv2& bundle;
    void* bibliotheque = nullptr;
    const LV2_Descriptor* descripteur = nullptr;
    LV2_Handle handle = nullptr;
    LilvInstance instanceLilv {};
    std::vector<float> controles;
    std::vector<std::vector<float>> audio;
    std::vector<uint64_t> entreeAtomes, sortieAtomes;
    std::vector<uint8_t> messages; // forged atoms waiting for the next run
};

} // namespace aides
