#pragma once

// The engine's per-sample building blocks, written once for a mono voice (a double) and for a
// stereo pair (two doubles advancing together in one vector, with exactly the scalar arithmetic).
// Everything here is forced inline, so that a caller compiled for wider instructions gets them
// too; none of it changes a result. The pair's lane-wise tests are SSE2 compares and masks, which
// every x86-64 processor has; the engine is built for nothing else.

#include "EnLigne.h"
#include "Moteur.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if !defined(__SSE2__)
#error "the engine's stereo lanes are written for SSE2 (x86-64)"
#endif
#include <emmintrin.h>

namespace velouta::voies
{

// A filter state at or above this magnitude (or NaN) has blown up: the section restarts from
// silence. One under etatMinuscule is flushed, so that long silences never produce denormals.
constexpr double etatEnvole = 1.0e15;
constexpr double etatMinuscule = 1.0e-25;
// A band sample, an envelope or the voice's reference under this is flushed to zero.
constexpr double signalMinuscule = 1.0e-30;
// A power at or above this (or NaN) is a burst of garbage the detector ignores.
constexpr double puissanceEnvolee = 1.0e12;

using Paire = double __attribute__ ((vector_size (16)));
using Quatre = double __attribute__ ((vector_size (32)));

// Section 0 runs on the new input for the detector and on the delayed input for the correction
// at once: both lanes of each, side by side in one vector twice as wide.
template <typename V> using Duo = std::conditional_t<std::is_same_v<V, double>, Paire, Quatre>;

VELOUTA_EN_LIGNE Paire joindre (double a, double b)
{
    return Paire {a, b};
}
VELOUTA_EN_LIGNE Quatre joindre (Paire a, Paire b)
{
    return __builtin_shufflevector (a, b, 0, 1, 2, 3);
}
VELOUTA_EN_LIGNE double premiere (Paire d)
{
    return d[0];
}
VELOUTA_EN_LIGNE double seconde (Paire d)
{
    return d[1];
}
VELOUTA_EN_LIGNE Paire premiere (Quatre d)
{
    return __builtin_shufflevector (d, d, 0, 1);
}
VELOUTA_EN_LIGNE Paire seconde (Quatre d)
{
    return __builtin_shufflevector (d, d, 2, 3);
}

template <typename V> constexpr int nbVoies = std::is_same_v<V, double> ? 1 : 2;

VELOUTA_EN_LIGNE double voie (double v, int)
{
    return v;
}
VELOUTA_EN_LIGNE double voie (Paire v, int c)
{
    return v[c];
}
VELOUTA_EN_LIGNE void poser (double& v, int, double valeur)
{
    v = valeur;
}
VELOUTA_EN_LIGNE void poser (Paire& v, int c, double valeur)
{
    v[c] = valeur;
}

template <typename V> VELOUTA_EN_LIGNE V etendre (double v)
{
    if constexpr (std::is_same_v<V, double>)
        return v;
    else if constexpr (std::is_same_v<V, Paire>)
        return V {v, v};
    else
        return V {v, v, v, v};
}

// A filter section's coefficients, spread over the lanes once per settled stretch instead of at
// every use.
template <typename V> struct Coefficients
{
    V k, a1, a2, a3;
};

template <typename V> Coefficients<V> etendre (const Moteur::Section& s)
{
    return {etendre<V> (s.k), etendre<V> (s.a1), etendre<V> (s.a2), etendre<V> (s.a3)};
}

// The four sections' states of one call: section 0 of the detector and of the correction side
// by side, section 1 of each apart.
template <typename V> struct Etats
{
    Duo<V> ic1Tete, ic2Tete;
    V ic1Detecteur, ic2Detecteur, ic1Correction, ic2Correction;
};

using EtatsMembres = std::array<std::array<Moteur::Etat, 2>, 2>; // [section][canal]

template <typename V>
V lireVoies (const EtatsMembres& e, size_t section, double Moteur::Etat::*champ)
{
    V v {};
    for (int c = 0; c < nbVoies<V>; ++c)
        poser (v, c, e[section][(size_t)c].*champ);
    return v;
}

template <typename V>
void ecrireVoies (V v, EtatsMembres& e, size_t section, double Moteur::Etat::*champ)
{
    for (int c = 0; c < nbVoies<V>; ++c)
        e[section][(size_t)c].*champ = voie (v, c);
}

template <typename V>
Etats<V> charger (const EtatsMembres& detecteur, const EtatsMembres& correction)
{
    using E = Moteur::Etat;
    Etats<V> r;
    r.ic1Tete =
        joindre (lireVoies<V> (detecteur, 0, &E::ic1), lireVoies<V> (correction, 0, &E::ic1));
    r.ic2Tete =
        joindre (lireVoies<V> (detecteur, 0, &E::ic2), lireVoies<V> (correction, 0, &E::ic2));
    r.ic1Detecteur = lireVoies<V> (detecteur, 1, &E::ic1);
    r.ic2Detecteur = lireVoies<V> (detecteur, 1, &E::ic2);
    r.ic1Correction = lireVoies<V> (correction, 1, &E::ic1);
    r.ic2Correction = lireVoies<V> (correction, 1, &E::ic2);
    return r;
}

// The correction's states go back only when the call ran it on the audio.
template <typename V>
void ranger (const Etats<V>& r, EtatsMembres& detecteur, EtatsMembres* correction)
{
    using E = Moteur::Etat;
    ecrireVoies (premiere (r.ic1Tete), detecteur, 0, &E::ic1);
    ecrireVoies (premiere (r.ic2Tete), detecteur, 0, &E::ic2);
    ecrireVoies (r.ic1Detecteur, detecteur, 1, &E::ic1);
    ecrireVoies (r.ic2Detecteur, detecteur, 1, &E::ic2);
    if (correction == nullptr)
        return;
    ecrireVoies (seconde (r.ic1Tete), *correction, 0, &E::ic1);
    ecrireVoies (seconde (r.ic2Tete), *correction, 0, &E::ic2);
    ecrireVoies (r.ic1Correction, *correction, 1, &E::ic1);
    ecrireVoies (r.ic2Correction, *correction, 1, &E::ic2);
}

// One trapezoidal state-variable section; returns the band-pass, leaves the high-pass in haut.
// The states are left unguarded: they are only read again at the next sample, and the caller
// guards them before that.
template <typename V>
VELOUTA_EN_LIGNE V section (const Coefficients<V>& s, V& ic1, V& ic2, V x, V& haut)
{
    const V p = x - ic2;
    const V bande = s.a1 * ic1 + s.a2 * p;
    const V bas = ic2 + s.a2 * ic1 + s.a3 * p;
    ic1 = 2.0 * bande - ic1;
    ic2 = 2.0 * bas - ic2;
    haut = x - s.k * bande - bas;
    return bande;
}

// The guard of one section's states: blown-up states (a garbage burst) restart the section from
// silence; tiny ones are flushed so that long silences never produce denormals.
VELOUTA_EN_LIGNE void garder (double& ic1, double& ic2)
{
    if (!(std::abs (ic1) < etatEnvole && std::abs (ic2) < etatEnvole))
    {
        ic1 = 0.0;
        ic2 = 0.0;
    }
    if (std::abs (ic1) < etatMinuscule)
        ic1 = 0.0;
    if (std::abs (ic2) < etatMinuscule)
        ic2 = 0.0;
}

VELOUTA_EN_LIGNE void garder (Paire& ic1, Paire& ic2)
{
    // The same two tests as the scalar guard, lane by lane: a lane that blew up (or is NaN) fails
    // the first comparison and is cleared, a tiny one fails the second.
    const __m128d signe = _mm_set1_pd (-0.0);
    const __m128d grand = _mm_set1_pd (etatEnvole), minuscule = _mm_set1_pd (etatMinuscule);
    const __m128d a1 = _mm_andnot_pd (signe, ic1), a2 = _mm_andnot_pd (signe, ic2);
    const __m128d sains = _mm_and_pd (_mm_cmplt_pd (a1, grand), _mm_cmplt_pd (a2, grand));
    ic1 = _mm_and_pd (ic1, _mm_and_pd (sains, _mm_cmpge_pd (a1, minuscule)));
    ic2 = _mm_and_pd (ic2, _mm_and_pd (sains, _mm_cmpge_pd (a2, minuscule)));
}

VELOUTA_EN_LIGNE void garder (Quatre& ic1, Quatre& ic2)
{
    Paire a1 = premiere (ic1), a2 = premiere (ic2), b1 = seconde (ic1), b2 = seconde (ic2);
    garder (a1, a2);
    garder (b1, b2);
    ic1 = joindre (a1, b1);
    ic2 = joindre (a2, b2);
}

// The loop's two passes guard their own sections: the detection both sections 0 and the
// detector's section 1, the correction its section 1.
template <typename V> VELOUTA_EN_LIGNE void garderDetection (Etats<V>& e)
{
    garder (e.ic1Tete, e.ic2Tete);
    garder (e.ic1Detecteur, e.ic2Detecteur);
}
template <typename V> VELOUTA_EN_LIGNE void garderCorrection (Etats<V>& e)
{
    garder (e.ic1Correction, e.ic2Correction);
}

VELOUTA_EN_LIGNE double magnitude (double v)
{
    return std::abs (v);
}
VELOUTA_EN_LIGNE Paire magnitude (Paire v)
{
    return _mm_andnot_pd (_mm_set1_pd (-0.0), v);
}

VELOUTA_EN_LIGNE Quatre magnitude (Quatre v)
{
    using Bits = long long __attribute__ ((vector_size (32)));
    return (Quatre)((Bits)v & ~(Bits)etendre<Quatre> (-0.0));
}

// Lane by lane, the smaller.
VELOUTA_EN_LIGNE double plusPetite (double a, double b)
{
    return std::min (a, b);
}
template <typename D> VELOUTA_EN_LIGNE D plusPetite (D a, D b)
{
    return b < a ? b : a;
}

// Whether the guard would leave a pass's states as they are: each magnitude at least
// etatMinuscule and below etatEnvole, which is what a voice keeps them at nearly always. The sum
// of the magnitudes stands for the largest (it is larger, and a NaN or a blown-up state spoils
// it), so the common sample pays one test for all the pass's sections; when the test fails, the
// exact guard decides section by section. Either way each state ends as the guard alone would
// leave it. With zerosAdmis, a lane whose states are all exactly zero passes too (the guard
// leaves zeros alone): a stretch with silence costs two more instructions a sample instead of
// the guards at every one.
template <bool zerosAdmis, typename V> VELOUTA_EN_LIGNE bool dansLesBornes (V somme, V plusPetit)
{
    if constexpr (std::is_same_v<V, double>)
        return (somme < etatEnvole && plusPetit >= etatMinuscule) || (zerosAdmis && somme == 0.0);
    else
    {
        __m128d bons = _mm_and_pd (_mm_cmplt_pd (somme, _mm_set1_pd (etatEnvole)),
                                   _mm_cmpge_pd (plusPetit, _mm_set1_pd (etatMinuscule)));
        if constexpr (zerosAdmis)
            bons = _mm_or_pd (bons, _mm_cmpeq_pd (somme, _mm_setzero_pd()));
        return _mm_movemask_pd (bons) == 3;
    }
}

template <bool zerosAdmis = false, typename V>
VELOUTA_EN_LIGNE bool detectionOrdinaire (const Etats<V>& e)
{
    const Duo<V> t1 = magnitude (e.ic1Tete), t2 = magnitude (e.ic2Tete);
    const Duo<V> sommeTete = t1 + t2, plusPetiteTete = plusPetite (t1, t2);
    V somme = premiere (sommeTete) + seconde (sommeTete);
    V plusPetit = plusPetite (premiere (plusPetiteTete), seconde (plusPetiteTete));
    for (const V etat : {e.ic1Detecteur, e.ic2Detecteur})
    {
        const V m = magnitude (etat);
        somme += m;
        plusPetit = plusPetite (plusPetit, m);
    }
    return dansLesBornes<zerosAdmis> (somme, plusPetit);
}

template <bool zerosAdmis = false, typename V>
VELOUTA_EN_LIGNE bool correctionOrdinaire (const Etats<V>& e)
{
    const V m1 = magnitude (e.ic1Correction), m2 = magnitude (e.ic2Correction);
    return dansLesBornes<zerosAdmis> (m1 + m2, plusPetite (m1, m2));
}

// Both powers, or none when either is not below puissanceEnvolee (a burst of garbage) or is NaN.
VELOUTA_EN_LIGNE Paire sousLePlafond (Paire p)
{
    return _mm_movemask_pd (_mm_cmplt_pd (p, _mm_set1_pd (puissanceEnvolee))) == 3 ? p : Paire {};
}

// Each lane below signalMinuscule flushed to zero, so that long silences never produce denormals.
VELOUTA_EN_LIGNE Paire sansMinuscules (Paire v)
{
    return _mm_and_pd (v, _mm_cmpnlt_pd (v, _mm_set1_pd (signalMinuscule)));
}

// The band's power and the voice's side by side (lane 0, lane 1), over the channels: a pair's
// mean unless the weighting says otherwise.
VELOUTA_EN_LIGNE Paire puissancesDe (double x, double h, double)
{
    return sousLePlafond (joindre (h, x) * joindre (h, x));
}
VELOUTA_EN_LIGNE Paire puissancesDe (Paire x, Paire h, double poids)
{
    const Paire gauche = __builtin_shufflevector (h, x, 0, 2);
    const Paire droite = __builtin_shufflevector (h, x, 1, 3);
    return sousLePlafond ((gauche * gauche + droite * droite) * poids);
}

// The band as the look-ahead stores it: 0 where it blew up or is tiny.
VELOUTA_EN_LIGNE double bandeRangee (double h)
{
    const double a = std::abs (h);
    return (a < etatEnvole && a >= signalMinuscule) ? h : 0.0;
}
VELOUTA_EN_LIGNE Paire bandeRangee (Paire h)
{
    const __m128d a = magnitude (h);
    const __m128d garde = _mm_and_pd (_mm_cmplt_pd (a, _mm_set1_pd (etatEnvole)),
                                      _mm_cmpge_pd (a, _mm_set1_pd (signalMinuscule)));
    return _mm_and_pd (h, garde);
}

// The weight of each channel's power in the linked stereo detection at one sample: 0.5, or 1 when
// a channel's input, band and detector states are all exactly zero, so that it carries nothing.
VELOUTA_EN_LIGNE double poidsDesVoies (Paire x, Paire h, const Etats<Paire>& e)
{
    static constexpr double poidsSelon[4] = {0.5, 1.0, 1.0, 1.0}; // by the mask of silent lanes
    const Paire ic1[2] = {premiere (e.ic1Tete), e.ic1Detecteur};
    const Paire ic2[2] = {premiere (e.ic2Tete), e.ic2Detecteur};
    // The six bit patterns ORed: a lane compares equal to zero only when all six are +-0.
    const __m128d tous = _mm_or_pd (_mm_or_pd (_mm_or_pd (x, h), _mm_or_pd (ic1[0], ic2[0])),
                                    _mm_or_pd (ic1[1], ic2[1]));
    return poidsSelon[_mm_movemask_pd (_mm_cmpeq_pd (tous, _mm_setzero_pd()))];
}

// Writes one output sample as floats, within the float range: a finite input scaled by +12 dB may
// leave it, and the host must never see inf.
VELOUTA_EN_LIGNE void ecrire (float* const* canaux, int i, double v)
{
    canaux[0][i] = static_cast<float> (std::clamp (v, -double (FLT_MAX), double (FLT_MAX)));
}
VELOUTA_EN_LIGNE void ecrire (float* const* canaux, int i, Paire v)
{
    // The clamp's two comparisons in its order, both lanes at once: each picks its second
    // operand unless the bound wins, as "v < lo ? lo : hi < v ? hi : v" does.
    const __m128d haut = _mm_set1_pd (double (FLT_MAX)), bas = _mm_set1_pd (-double (FLT_MAX));
    const __m128d dedans = _mm_min_pd (haut, _mm_max_pd (bas, v));
    const __m128 f = _mm_cvtpd_ps (dedans);
    _mm_store_ss (canaux[0] + i, f);
    _mm_store_ss (canaux[1] + i, _mm_shuffle_ps (f, f, 1));
}

// Whether a sample of these channels may reach the detector as zero (an exact zero, or a
// non-finite value silenced on the way): only a call with one needs the input cleaned and, in
// stereo, the weighting above; a call without one skips both.
inline bool suspects (const float* const* canaux, int nbCanaux, int n)
{
    // On the magnitude's bits, zero wraps to the top and infinities and NaNs sit above the
    // largest finite value: one unsigned comparison finds all three.
    uint32_t trouves = 0;
    for (int c = 0; c < nbCanaux; ++c)
        for (int i = 0; i < n; ++i)
        {
            const uint32_t magnitudeBits = std::bit_cast<uint32_t> (canaux[c][i]) & 0x7fffffffu;
            trouves |= magnitudeBits - 1u >= 0x7f7fffffu ? 1u : 0u;
        }
    return trouves != 0;
}

// Whether every pas-th value is +0.0 bit for bit (a -0.0 is not: its sign would travel the delay
// line).
inline bool zerosPositifs (const float* x, int n, int pas = 1)
{
    uint32_t bits = 0;
    for (int i = 0; i < n; i += pas)
        bits |= std::bit_cast<uint32_t> (x[i]);
    return bits == 0;
}

// A sample of the look-ahead's lines, where both channels sit side by side: a mono voice uses
// channel 0's slot alone, a pair moves as one 64-bit load or store, converted with the same
// rounding as a scalar cast.
template <typename V> VELOUTA_EN_LIGNE V lire (const float* p)
{
    if constexpr (std::is_same_v<V, double>)
        return p[0];
    else
        return _mm_cvtps_pd (
            _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))));
}
VELOUTA_EN_LIGNE void deposer (float* p, double v)
{
    p[0] = static_cast<float> (v);
}
VELOUTA_EN_LIGNE void deposer (float* p, Paire v)
{
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (_mm_cvtpd_ps (v)));
}

VELOUTA_EN_LIGNE bool zeroPositif (double v)
{
    return std::bit_cast<uint64_t> (v) == 0;
}

} // namespace velouta::voies
