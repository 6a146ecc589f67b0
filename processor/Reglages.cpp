#include "Reglages.h"

#include <cmath>

namespace velouta
{

namespace
{
    // Host values arrive through a normalised float and come back with noise (-23.399998);
    // the engine and the display must both see the stepped value. A step of 1 divides and
    // multiplies exactly, so whole-number parameters round to the nearest integer.
    float auPas (float v, const Parametre& p)
    {
        const float q = v / p.pas;
        return std::round (q) * p.pas;
    }
} // namespace

Reglages arrondirReglages (const std::array<float, nbParametres>& v, const Table& t)
{
    Reglages r;
    r.seuil = auPas (v[iSeuil], t[iSeuil]);
    r.frequence = auPas (v[iFrequence], t[iFrequence]);
    r.plage = auPas (v[iPlage], t[iPlage]);
    // Halves to even under the default rounding mode.
    r.mode = std::nearbyint (v[iMode]) > 0.0f ? 1 : 0;
    r.ecoute = v[iEcoute] > 0.5f;
    r.sortie = auPas (v[iSortie], t[iSortie]);
    r.mix = auPas (v[iMix], t[iMix]);
    return r;
}

Reglages lireReglages (const std::vector<std::atomic<float>*>& valeursBrutes, const Table& t)
{
    std::array<float, nbParametres> v {};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = i < valeursBrutes.size() && valeursBrutes[i] != nullptr
                   ? valeursBrutes[i]->load (std::memory_order_relaxed)
                   : t[i].defaut;
    return arrondirReglages (v, t);
}

} // namespace velouta
