#pragma once

// The URI map an instance runs on when its host gives none (ecasound gives no feature at all,
// lv2proc and Mixxx start only plug-ins that require nothing). The framework's wrapper and this
// layer map every URI they use while the instance is being built, inside instantiate, on the
// host's calling thread; nothing maps later, and the UI gets the host's own map. So each instance
// owns its table, filled by that one thread before the host holds the handle, and frozen when
// instantiate returns: from then on a lookup only reads (no allocation, no lock, safe from the
// audio thread or any other), and a URI not met while building maps to 0, LV2's "cannot map",
// rather than growing the table under a reader. The wrapper never unmaps, so no unmap is offered.

#include <lv2/urid/urid.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <vector>

namespace velouta::lv2
{

class CarteUrid
{
public:
    CarteUrid();

    const LV2_URID_Map& carte() const { return fonctionCarte; }

    // No new URI after this: the instance is built.
    void figer() { fige.store (true, std::memory_order_release); }

private:
    static LV2_URID mapper (LV2_URID_Map_Handle h, const char* uri);
    LV2_URID chercher (const char* uri) const;

    std::vector<std::string> uris; // URID k + 1 is uris[k]
    std::atomic<bool> fige {false};
    const LV2_URID_Map fonctionCarte;

    JUCE_LEAK_DETECTOR (CarteUrid)
};

} // namespace velouta::lv2
