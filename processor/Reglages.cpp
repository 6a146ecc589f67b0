#include "Reglages.h"

#include <cmath>

namespace velouta
{

namespace
{
    // Host values arrive through a normalised float and come back with noise (-23.399998);
    // the engine and the display must both see the stepped value.
    float auDixieme (float v)
    {
        const float q = v / 0.1f;
        return std::round (q) * 0.1f;
    }
} // namespace

Reglages arrondirReglages (const std::array<float, 7>& v)
{
    Reglages r;
    r.seuil = auDixieme (v[0]);
    r.frequence = std::round (v[1]);
    r.plage = auDixieme (v[2]);
    r.mode = std::nearbyint (v[3]) > 0.0f ? 1 : 0; // halves to even under the default rounding mode
    r.ecoute = v[4] > 0.5f;
    r.sortie = auDixieme (v[5]);
    r.mix = std::round (v[6]);
    return r;
}

Reglages lireReglages (const std::vector<std::atomic<float>*>& valeursBrutes)
{
    const Reglages defaut;
    std::array<float, 7> v {
        defaut.seuil, defaut.frequence, defaut.plage, 0.0f, 0.0f, defaut.sortie, defaut.mix};
    for (size_t i = 0; i < v.size() && i < valeursBrutes.size(); ++i)
        if (valeursBrutes[i] != nullptr)
            v[i] = valeursBrutes[i]->load (std::memory_order_relaxed);
    return arrondirReglages (v);
}

} // namespace velouta
