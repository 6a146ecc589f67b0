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

    // A choice's index is rounded (halves to even, under the default rounding mode) and kept
    // within its two choices; a switch is on above one half.
    float arrondi (float v, const Parametre& p)
    {
        if (p.texte == TexteValeur::choix)
            return std::nearbyint (v) > 0.0f ? 1.0f : 0.0f;
        if (p.texte == TexteValeur::interrupteur)
            return v > 0.5f ? 1.0f : 0.0f;
        return auPas (v, p);
    }
} // namespace

Reglages arrondirReglages (const std::array<float, nbParametres>& v, const Table& t)
{
    Reglages r;
    for (std::size_t i = 0; i < nbParametres; ++i)
        fixer (r, i, arrondi (v[i], t[i]));
    return r;
}

Reglages reglagesParDefaut (const Table& t)
{
    std::array<float, nbParametres> defauts {};
    for (std::size_t i = 0; i < defauts.size(); ++i)
        defauts[i] = t[i].defaut;
    return arrondirReglages (defauts, t);
}

Reglages neutraliser (Reglages r, const Table& t)
{
    for (std::size_t i = 0; i < nbParametres; ++i)
        if (t[i].neutre.has_value())
            fixer (r, i, *t[i].neutre);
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
