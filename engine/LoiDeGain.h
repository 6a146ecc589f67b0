#pragma once

// The gain law, stated once: the reduction in dB for the band's excess over the threshold, with a
// soft knee, capped by Range and by the band's own headroom. The loop settles most samples on
// ratios (bornes) instead of logarithms; both come from the constants below, so a change to the
// knee or the headroom moves the shortcut with it.

#include "Bibliotheque.h"
#include "EnLigne.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace velouta::loiDeGain
{

// The knee: the reduction starts this far (dB) below the threshold and meets the excess this far
// above where it starts; in between it follows (m - debutGenou)^2 / (2 largeurGenou).
constexpr double debutGenou = -3.0;
constexpr double largeurGenou = 6.0;
constexpr double finGenou = debutGenou + largeurGenou;

// 10^n, exact for the powers of ten used here (a division of exact values rounds once).
constexpr double dixPuissance (int n)
{
    double p = 1.0;
    for (int i = 0; i < (n < 0 ? -n : n); ++i)
        p *= 10.0;
    return n < 0 ? 1.0 / p : p;
}

// The band's headroom: its level above 10^decadesReference (-80 dB of power) caps the excess, so
// a faint band is never reduced however sibilant it is next to an even fainter voice.
constexpr int decadesReference = -8;
constexpr double puissanceReference = dixPuissance (decadesReference);
static_assert (puissanceReference == 1.0e-8);
// Below a quarter of the reference the headroom alone holds the excess 6 dB under it, past the
// knee's start with 3 dB to spare: no reduction, and no logarithm taken.
constexpr double plancherAigus = puissanceReference / 4.0;

// Relative margin of the bounds, far above the rounding of the logarithms they stand for: inside
// it the logarithms are taken exactly as the law states.
constexpr double margeBornes = 1.0e-9;

// What the detector knows after a sample: the band's smoothed power, the reference the voice is
// measured against, and their ratio (0 when unmeasurable).
struct Niveaux
{
    double envAigus, R, ratio;
};

// The level in dB of a power ratio, never below niveauPlancher (a ratio of 0 when unmeasurable).
constexpr double niveauPlancher = -100.0;
inline double niveauDb (double rapport)
{
    return std::max (10.0 * std::log10 (rapport), niveauPlancher);
}

// The headroom term: the band's level above the reference, in dB.
VELOUTA_EN_LIGNE double hauteur (double envAigus)
{
    return 10.0 * bibliotheque::log10Normal (envAigus / puissanceReference);
}

// Bounds on the ratio and the voice that settle the law without logarithms.
struct Bornes
{
    double sousSeuil = 0.0;        // ratio under which the excess is below the knee's start
    double plageAtteinte = 0.0;    // ratio above which the excess reaches Range
    double voixSansPlafond = 0.0;  // voice power above which the headroom term cannot bind
    double aigusSansPlafond = 0.0; // band power above which the headroom term cannot change it
};

// Each bound is the law's inequality solved for the ratio (excess = 10 log10 ratio - seuil) or,
// for the headroom, for the voice (envAigus = ratio R, so hauteur >= excess once
// R >= puissanceReference 10^(-seuil / 10)), then widened by the margin. A headroom at or above
// both Range and the knee's end, where the band's power reaches puissanceReference
// 10^(max (plage, finGenou) / 10), leaves the result as the excess alone gives it: were it the
// smaller of the two, both would give Range.
inline Bornes bornes (double seuil, double plage)
{
    return {std::pow (10.0, (seuil + debutGenou) / 10.0) * (1.0 - margeBornes),
            std::pow (10.0, (seuil + plage) / 10.0) * (1.0 + margeBornes),
            std::pow (10.0, double (decadesReference) - seuil / 10.0) * (1.0 + margeBornes),
            std::pow (10.0, double (decadesReference) + std::max (plage, finGenou) / 10.0) *
                (1.0 + margeBornes)};
}

// Bounds that hold for every threshold in [seuilMin, seuilMax] and every range up to plageMax:
// each is taken where it is most cautious, so that the shortcuts it allows keep the law's result.
inline Bornes bornesSur (double seuilMin, double seuilMax, double plageMax)
{
    const Bornes bas = bornes (seuilMin, plageMax), haut = bornes (seuilMax, plageMax);
    return {bas.sousSeuil, haut.plageAtteinte, bas.voixSansPlafond, bas.aigusSansPlafond};
}

// The knee and the Range cap on an excess m that the headroom already capped.
VELOUTA_EN_LIGNE double genou (double m, double plage)
{
    if (!(m > debutGenou))
        return 0.0;
    if (m < finGenou)
        m = (m - debutGenou) * (m - debutGenou) / (2.0 * largeurGenou);
    return std::min (plage, m);
}

// The reduction in dB. Clear cases are settled on the ratio; the logarithms are taken only where
// the law needs them.
VELOUTA_EN_LIGNE double reduction (double seuil, double plage, Bornes b, Niveaux n)
{
    // Above sousSeuil (> 0) the ratio was measurable, so its level is its logarithm.
    if (!(n.envAigus > plancherAigus && plage > 0.0 && n.ratio > b.sousSeuil))
        return 0.0;
    if (n.ratio > b.plageAtteinte && n.R > b.voixSansPlafond)
        return plage;
    // Above sousSeuil the ratio is positive and normal, and its level above niveauPlancher for
    // any threshold the engine takes (Moteur.cpp checks it).
    const double E = 10.0 * bibliotheque::log10Normal (n.ratio) - seuil;
    double m = E;
    if (!(n.R > b.voixSansPlafond || n.envAigus > b.aigusSansPlafond))
        m = std::min (hauteur (n.envAigus), E);
    return genou (m, plage);
}

} // namespace velouta::loiDeGain
