#pragma once

// The features a host hands to instantiate, put in the one form the framework's LV2 wrapper
// accepts. The wrapper refuses to start unless the host gives the options feature with a maximum
// block length that is a 4-byte atom:Int or an 8-byte atom:Long, and the bounded-block-length
// feature. Real hosts differ: Audacity 3.2 sends the length as an 8-byte atom:Int (a size_t),
// ffmpeg's filter gives no options at all. Here any numeric length becomes a 4-byte atom:Int, a
// host that gives none gets a default, and the bound is promised to the wrapper because the
// layer keeps it (it cuts longer runs). A host that gives no URI map gets `carte`, the layer's.

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace velouta::lv2
{

class FonctionsHote
{
public:
    // What the layer assumes when the host does not say, and the most it lets the wrapper
    // prepare for whatever a host claims.
    static constexpr int32_t blocParDefaut = 8192;
    static constexpr int32_t blocPlafond = 65536;

    // `carte` is the host's map or, when it gives none, the one the wrapper is handed: it must
    // outlive the instance.
    FonctionsHote (const LV2_Feature* const* hote, const LV2_URID_Map& carte);

    // Null-terminated, valid while this object lives.
    const LV2_Feature* const* liste() const { return pointeurs.data(); }
    // The longest block the wrapper is prepared for.
    uint32_t blocMax() const { return static_cast<uint32_t> (longueurBloc); }

    // A numeric option's value, whatever width and type the host gave it.
    static std::optional<int64_t> lireEntier (const LV2_Options_Option& option,
                                              const LV2_URID_Map& carte);

private:
    int32_t longueurBloc = blocParDefaut;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> fonctions;
    std::vector<const LV2_Feature*> pointeurs;
};

} // namespace velouta::lv2
