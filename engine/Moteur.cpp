#include "Moteur.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velouta
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double kSection0 = 1.8477590650225735;          // 2 cos (pi / 8)
    constexpr double kSection1 = 0.7653668647301796;          // 2 cos (3 pi / 8)
    constexpr double dbVersLogGain = 0.11512925464970229;     // ln (10) / 20
    constexpr double dbVersLogPlateau = 0.028782313662425573; // ln (10) / 80

    // Within the parameter's range; a NaN takes its default.
    double valide (float v, const Parametre& p)
    {
        return std::isnan (v) ? static_cast<double> (p.defaut)
                              : std::clamp (static_cast<double> (v),
                                            static_cast<double> (p.min),
                                            static_cast<double> (p.max));
    }

    bool memes (const Moteur::Consignes& a, const Moteur::Consignes& b)
    {
        return a.seuil == b.seuil && a.octaves == b.octaves && a.plage == b.plage &&
               a.sortie == b.sortie && a.mix == b.mix && a.large == b.large && a.ecoute == b.ecoute;
    }

    // Moves a toward its target by one step of the one-pole glide; true once it sits on it.
    bool rapprocher (double& a, double cible, double coef, double seuilArret)
    {
        a += (cible - a) * coef;
        if (std::abs (cible - a) < seuilArret)
            a = cible;
        return a == cible;
    }

    // The two channels of a stereo signal run through identical filters; a pair of doubles
    // lets both advance in one instruction stream with exactly the scalar arithmetic.
    using Paire = double __attribute__ ((vector_size (16)));

    inline double voie (double v, int)
    {
        return v;
    }
    inline double voie (Paire v, int c)
    {
        return v[c];
    }

    // Blown-up states (a garbage burst) restart the section from silence; tiny ones are flushed
    // so that long silences never produce denormals.
    inline void garder (double& ic1, double& ic2)
    {
        if (!(std::abs (ic1) < 1.0e15 && std::abs (ic2) < 1.0e15))
        {
            ic1 = 0.0;
            ic2 = 0.0;
        }
        if (std::abs (ic1) < 1.0e-25)
            ic1 = 0.0;
        if (std::abs (ic2) < 1.0e-25)
            ic2 = 0.0;
    }

    inline void garder (Paire& ic1, Paire& ic2)
    {
#if defined(__SSE2__)
        // The same two tests as the scalar guard, lane by lane: a lane that blew up (or is NaN)
        // fails the first comparison and is cleared, a tiny one fails the second.
        const __m128d signe = _mm_set1_pd (-0.0);
        const __m128d grand = _mm_set1_pd (1.0e15), minuscule = _mm_set1_pd (1.0e-25);
        const __m128d a1 = _mm_andnot_pd (signe, ic1), a2 = _mm_andnot_pd (signe, ic2);
        const __m128d sains = _mm_and_pd (_mm_cmplt_pd (a1, grand), _mm_cmplt_pd (a2, grand));
        ic1 = _mm_and_pd (ic1, _mm_and_pd (sains, _mm_cmpge_pd (a1, minuscule)));
        ic2 = _mm_and_pd (ic2, _mm_and_pd (sains, _mm_cmpge_pd (a2, minuscule)));
#else
        for (int c = 0; c < 2; ++c)
        {
            double a = ic1[c], b = ic2[c];
            garder (a, b);
            ic1[c] = a;
            ic2[c] = b;
        }
#endif
    }

    // The weight of each channel's power in the linked stereo detection at one sample: 0.5, or 1
    // when a channel's input, band and detector states are all exactly zero, so that it carries
    // nothing.
    inline double poidsDesVoies (Paire x, Paire h, const Paire (&ic1)[2], const Paire (&ic2)[2])
    {
        static constexpr double poidsSelon[4] = {0.5, 1.0, 1.0, 1.0}; // by the mask of silent lanes
#if defined(__SSE2__)
        // The six bit patterns ORed: a lane compares equal to zero only when all six are +-0.
        const __m128d tous = _mm_or_pd (_mm_or_pd (_mm_or_pd (x, h), _mm_or_pd (ic1[0], ic2[0])),
                                        _mm_or_pd (ic1[1], ic2[1]));
        return poidsSelon[_mm_movemask_pd (_mm_cmpeq_pd (tous, _mm_setzero_pd()))];
#else
        const auto zero = (x == 0.0) & (h == 0.0) & (ic1[0] == 0.0) & (ic2[0] == 0.0) &
                          (ic1[1] == 0.0) & (ic2[1] == 0.0);
        return poidsSelon[(zero[0] != 0 ? 1 : 0) | (zero[1] != 0 ? 2 : 0)];
#endif
    }

    // Whether a sample of either channel may reach the detector as zero (an exact zero, or a
    // non-finite value silenced on the way): only then can the weighting below differ from the
    // mean, and a call without one skips it.
    bool zeroPossible (const float* const* canaux, int n)
    {
        // On the magnitude's bits, zero wraps to the top and infinities and NaNs sit above the
        // largest finite value: one unsigned comparison finds all three.
        uint32_t suspects = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const uint32_t magnitude = std::bit_cast<uint32_t> (canaux[c][i]) & 0x7fffffffu;
                suspects |= magnitude - 1u >= 0x7f7fffffu ? 1u : 0u;
            }
        return suspects != 0;
    }

    // One trapezoidal state-variable section; returns the band-pass, leaves the high-pass in haut.
    template <typename V> inline V section (const Moteur::Section& s, V& ic1, V& ic2, V x, V& haut)
    {
        const V p = x - ic2;
        const V bande = s.a1 * ic1 + s.a2 * p;
        const V bas = ic2 + s.a2 * ic1 + s.a3 * p;
        ic1 = 2.0 * bande - ic1;
        ic2 = 2.0 * bas - ic2;
        garder (ic1, ic2);
        haut = x - s.k * bande - bas;
        return bande;
    }

    template <typename V> struct Etats
    {
        V ic1[2], ic2[2]; // [section]
    };

    template <typename V> Etats<V> charger (const std::array<std::array<Moteur::Etat, 2>, 2>& e)
    {
        Etats<V> r;
        for (int s = 0; s < 2; ++s)
        {
            if constexpr (std::is_same_v<V, double>)
            {
                r.ic1[s] = e[(size_t)s][0].ic1;
                r.ic2[s] = e[(size_t)s][0].ic2;
            }
            else
            {
                r.ic1[s] = V {e[(size_t)s][0].ic1, e[(size_t)s][1].ic1};
                r.ic2[s] = V {e[(size_t)s][0].ic2, e[(size_t)s][1].ic2};
            }
        }
        return r;
    }

    template <typename V>
    void ranger (const Etats<V>& r, std::array<std::array<Moteur::Etat, 2>, 2>& e, int nbVoies)
    {
        for (int s = 0; s < 2; ++s)
            for (int c = 0; c < nbVoies; ++c)
            {
                e[(size_t)s][(size_t)c].ic1 = voie (r.ic1[s], c);
                e[(size_t)s][(size_t)c].ic2 = voie (r.ic2[s], c);
            }
    }
} // namespace

Moteur::Consignes consignesDe (const Reglages& r, const Table& t)
{
    Moteur::Consignes c;
    c.seuil = valide (r.seuil, t[iSeuil]);
    c.octaves = std::log2 (valide (r.frequence, t[iFrequence]) / 1000.0);
    c.plage = valide (r.plage, t[iPlage]);
    c.sortie = valide (r.sortie, t[iSortie]);
    c.mix = valide (r.mix, t[iMix]) / 100.0;
    c.large = r.mode == 1 ? 1.0 : 0.0;
    c.ecoute = r.ecoute ? 1.0 : 0.0;
    return c;
}

int latencePour (double fe)
{
    if (!(fe > 0.0 && std::isfinite (fe)))
        fe = 48000.0;
    return std::max (1, static_cast<int> (std::lround (0.0015 * fe)));
}

void Moteur::preparer (double frequenceEchantillonnage, int, int)
{
    frequenceEch = (frequenceEchantillonnage > 0.0 && std::isfinite (frequenceEchantillonnage))
                       ? frequenceEchantillonnage
                       : 48000.0;
    const double fe = frequenceEch;
    coefDetecteur = 1.0 - std::exp (-1.0 / (0.0025 * fe));
    coefAttaque = 1.0 - std::exp (-1.0 / (0.0005 * fe));
    coefRelache = 1.0 - std::exp (-1.0 / (0.02 * fe));
    decroissanceReference = std::pow (10.0, -2.0 / fe);
    sections[0].k = kSection0;
    sections[1].k = kSection1;
    latence = latencePour (fe);
    for (auto* lignes : {&retardVoix, &retardAigus})
        for (auto& ligne : *lignes)
            ligne.assign (static_cast<size_t> (latence), 0.0f);

    if (tempsLissage > 0.0 && std::isfinite (tempsLissage))
        coefLissage = 1.0 - std::exp (-1.0 / (fe * tempsLissage));
    else
    {
        tempsLissage = 0.0;
        coefLissage = 1.0;
    }

    pret = true;
    reduction = 0.0;
    indexRetard = 0;
    etatsDetecteur = {};
    etatsCorrection = {};
    enveloppeAigus = enveloppeVoix = referenceVoix = 0.0;
    lissageEnCours = false;
    premierBloc = true;
}

void Moteur::calculerCoefficients()
{
    const double fc = std::min (1000.0 * std::exp2 (actuelles.octaves), 0.45 * frequenceEch);
    const double g = std::tan (pi * fc / frequenceEch);
    for (auto& s : sections)
    {
        s.a1 = 1.0 / (1.0 + g * (g + s.k));
        s.a2 = g * s.a1;
        s.a3 = g * s.a2;
    }
}

void Moteur::calculerGainSortie()
{
    gainSortie = std::exp (actuelles.sortie * dbVersLogGain);
}

void Moteur::calculerBornes()
{
    const double marge = 1.0e-9;
    ratioSousSeuil = std::pow (10.0, (actuelles.seuil - 3.0) / 10.0) * (1.0 - marge);
    ratioPlageAtteinte =
        std::pow (10.0, (actuelles.seuil + actuelles.plage) / 10.0) * (1.0 + marge);
    voixSansPlafond = std::pow (10.0, -8.0 - actuelles.seuil / 10.0) * (1.0 + marge);
}

bool Moteur::glisser()
{
    const double octavesAvant = actuelles.octaves;
    const double sortieAvant = actuelles.sortie;
    const double seuilAvant = actuelles.seuil, plageAvant = actuelles.plage;
    auto& a = actuelles;
    const auto& c = cibles;
    const double k = coefLissage;
    bool arrives = rapprocher (a.seuil, c.seuil, k, 1.0e-5);
    arrives &= rapprocher (a.octaves, c.octaves, k, 1.0e-5);
    arrives &= rapprocher (a.plage, c.plage, k, 1.0e-5);
    arrives &= rapprocher (a.sortie, c.sortie, k, 1.0e-5);
    arrives &= rapprocher (a.mix, c.mix, k, 1.0e-7);
    arrives &= rapprocher (a.large, c.large, k, 1.0e-7);
    arrives &= rapprocher (a.ecoute, c.ecoute, k, 1.0e-7);
    if (a.octaves != octavesAvant)
        calculerCoefficients();
    if (a.sortie != sortieAvant)
        calculerGainSortie();
    if (a.seuil != seuilAvant || a.plage != plageAvant)
        calculerBornes();
    return !arrives;
}

void Moteur::traiter (float* const* canaux,
                      int nbCanaux,
                      int nbEchantillons,
                      const Reglages& reglages,
                      float* reductionDb,
                      float* puissanceAigus,
                      float* niveauRelatif)
{
    if (!pret || canaux == nullptr || canaux[0] == nullptr || nbCanaux <= 0 || nbEchantillons < 1 ||
        (nbCanaux >= 2 && canaux[1] == nullptr))
        return;

    suivreReglages (reglages);
    if (nbCanaux >= 2 && zeroPossible (canaux, nbEchantillons))
        traiterVoies<Paire, true, true> (
            canaux, nbEchantillons, reductionDb, puissanceAigus, niveauRelatif);
    else if (nbCanaux >= 2)
        traiterVoies<Paire, true> (
            canaux, nbEchantillons, reductionDb, puissanceAigus, niveauRelatif);
    else
        traiterVoies<double, true> (
            canaux, nbEchantillons, reductionDb, puissanceAigus, niveauRelatif);
}

void Moteur::mesurerReduction (const float* const* canaux,
                               int nbCanaux,
                               int nbEchantillons,
                               const Reglages& reglages,
                               float* reductionDb)
{
    if (!pret || canaux == nullptr || canaux[0] == nullptr || nbCanaux <= 0 || nbEchantillons < 1 ||
        (nbCanaux >= 2 && canaux[1] == nullptr) || reductionDb == nullptr)
        return;

    suivreReglages (reglages);
    // The reduction-only path never writes the audio.
    auto* lus = const_cast<float* const*> (canaux);
    if (nbCanaux >= 2 && zeroPossible (canaux, nbEchantillons))
        traiterVoies<Paire, false, true> (lus, nbEchantillons, reductionDb, nullptr, nullptr);
    else if (nbCanaux >= 2)
        traiterVoies<Paire, false> (lus, nbEchantillons, reductionDb, nullptr, nullptr);
    else
        traiterVoies<double, false> (lus, nbEchantillons, reductionDb, nullptr, nullptr);
}

void Moteur::suivreReglages (const Reglages& reglages)
{
    const Consignes nouvelles = consignesDe (reglages);
    if (premierBloc)
    {
        cibles = actuelles = nouvelles;
        calculerCoefficients();
        calculerGainSortie();
        calculerBornes();
        premierBloc = lissageEnCours = false;
    }
    else if (!memes (nouvelles, cibles))
    {
        cibles = nouvelles;
        lissageEnCours = true;
    }
}

template <typename V, bool complet, bool silencesPossibles>
void Moteur::traiterVoies (
    float* const* canaux, int n, float* reductionDb, float* puissanceAigus, float* niveauRelatif)
{
    constexpr int nbVoies = std::is_same_v<V, double> ? 1 : 2;

    // The hot state lives in locals for the length of the call, so the compiler can keep it in
    // registers instead of reloading members after every store to the audio buffers.
    auto detecteur = charger<V> (etatsDetecteur);
    auto correction = charger<V> (etatsCorrection);
    double envAigus = enveloppeAigus;
    double envVoix = enveloppeVoix;
    double reference = referenceVoix;
    double red = reduction;
    int index = indexRetard;
    const double cDet = coefDetecteur, cAtt = coefAttaque, cRel = coefRelache;
    const double decroissance = decroissanceReference;
    float* voix[2] = {retardVoix[0].data(), retardVoix[1].data()};
    float* aigus[2] = {retardAigus[0].data(), retardAigus[1].data()};
    // The shelf factor is recomputed only when the reduction moves.
    double redDuPlateau = 0.0, s = 1.0;

    for (int i = 0; i < n; ++i)
    {
        if (lissageEnCours)
            lissageEnCours = glisser();

        const Section& s0 = sections[0];
        const Section& s1 = sections[1];

        // Detection: high-passed band and whole voice, linked over the channels.
        V x;
        if constexpr (nbVoies == 2)
            x = V {canaux[0][i], canaux[1][i]};
        else
            x = canaux[0][i];
        // A non-finite sample would travel the delay line to the output; silence it here.
        for (int c = 0; c < nbVoies; ++c)
            if (!std::isfinite (voie (x, c)))
            {
                if constexpr (nbVoies == 2)
                    x[c] = 0.0;
                else
                    x = 0.0;
            }
        V h0, h;
        section (s0, detecteur.ic1[0], detecteur.ic2[0], x, h0);
        section (s1, detecteur.ic1[1], detecteur.ic2[1], h0, h);

        double pA, pV;
        if constexpr (nbVoies == 2)
        {
            // A mono voice reaching a stereo instance with its other input silent (a mono
            // track in some hosts) must be detected as that voice alone, not at half its power:
            // the absolute floors would otherwise see it 3 dB lower than a mono instance does. A
            // channel whose input, band and detector are all exactly zero carries nothing, and
            // the other one's power is then taken whole; any signal on both keeps the mean. The
            // rule looks at each sample alone, so the result never depends on the block size.
            double poids = 0.5;
            if constexpr (silencesPossibles)
                poids = poidsDesVoies (x, h, detecteur.ic1, detecteur.ic2);
            pA = (h[0] * h[0] + h[1] * h[1]) * poids;
            pV = (x[0] * x[0] + x[1] * x[1]) * poids;
        }
        else
        {
            pA = h * h;
            pV = x * x;
        }
        if (!(pA < 1.0e12 && pV < 1.0e12))
            pA = pV = 0.0;

        envAigus += (pA - envAigus) * cDet;
        envVoix += (pV - envVoix) * cDet;
        if (envAigus < 1.0e-30)
            envAigus = 0.0;
        if (envVoix < 1.0e-30)
            envVoix = 0.0;

        reference = std::max (reference * decroissance, envVoix);
        if (reference < 1.0e-30)
            reference = 0.0;
        const double R = std::max (0.1 * reference, envVoix);

        // Gain law: soft knee 6 dB wide, capped by Range and by the band's own headroom. Clear
        // cases are settled on the ratio; the logarithms are taken where the law needs them.
        const bool mesurable = R > 0.0 && envAigus > 0.0;
        const double ratio = mesurable ? envAigus / R : 0.0;
        double L = -100.0;
        bool niveauCalcule = false;
        auto niveau = [&]
        {
            if (!niveauCalcule && mesurable)
                L = std::max (10.0 * std::log10 (ratio), -100.0);
            niveauCalcule = true;
            return L;
        };

        double T = 0.0;
        if (envAigus > 2.5e-9 && actuelles.plage > 0.0 && ratio > ratioSousSeuil)
        {
            if (ratio > ratioPlageAtteinte && R > voixSansPlafond)
                T = actuelles.plage;
            else
            {
                const double E = niveau() - actuelles.seuil;
                double m = E;
                if (!(R > voixSansPlafond))
                    m = std::min (10.0 * std::log10 (envAigus / 1.0e-8), E);
                if (m > -3.0)
                {
                    if (m < 3.0)
                        m = (m + 3.0) * (m + 3.0) / 12.0;
                    T = std::min (actuelles.plage, m);
                }
            }
        }

        red += (T - red) * (T > red ? cAtt : cRel);
        if (std::abs (T - red) < 1.0e-4)
            red = T;

        if constexpr (!complet)
        {
            reductionDb[i] = static_cast<float> (red);
            continue;
        }

        const bool reduit = red > 0.0;
        if (reduit && red != redDuPlateau)
        {
            s = std::exp (-red * dbVersLogPlateau);
            redDuPlateau = red;
        }
        const double sEffectif = reduit ? s : 1.0;
        const double s2 = sEffectif * sEffectif;
        const double pente0 = s0.k * (sEffectif - 1.0), pente1 = s1.k * (sEffectif - 1.0);
        const double plateau = s2 - 1.0;
        const double gainLarge = s2 * s2 - 1.0;

        // Look-ahead: the delayed input and band come out as the new ones go in.
        V xd, bd;
        for (int c = 0; c < nbVoies; ++c)
        {
            if constexpr (nbVoies == 2)
            {
                xd[c] = voix[c][index];
                bd[c] = aigus[c][index];
            }
            else
            {
                xd = voix[c][index];
                bd = aigus[c][index];
            }
            voix[c][index] = static_cast<float> (voie (x, c));
            const double hc = voie (h, c);
            const double ha = std::abs (hc);
            aigus[c][index] = (ha < 1.0e15 && ha >= 1.0e-30) ? static_cast<float> (hc) : 0.0f;
        }

        V haut0, haut1;
        const V bande0 = section (s0, correction.ic1[0], correction.ic2[0], xd, haut0);
        const V y1 = reduit ? xd + pente0 * bande0 + plateau * haut0 : xd;
        const V bande1 = section (s1, correction.ic1[1], correction.ic2[1], y1, haut1);

        V sortie = xd;
        if (reduit)
        {
            const V y2 = y1 + pente1 * bande1 + plateau * haut1;
            const double large = actuelles.large;
            sortie = xd + actuelles.mix * ((1.0 - large) * (y2 - xd) + large * gainLarge * xd);
        }
        sortie *= gainSortie;
        const double ecoute = actuelles.ecoute;
        if (ecoute > 0.0)
            sortie = ecoute >= 1.0 ? bd : sortie + (bd - sortie) * ecoute;

        // A finite input scaled by +12 dB may leave the float range; the host must never see inf.
        for (int c = 0; c < nbVoies; ++c)
            canaux[c][i] = static_cast<float> (
                std::clamp (voie (sortie, c), -double (FLT_MAX), double (FLT_MAX)));

        if (++index >= latence)
            index = 0;
        if (reductionDb != nullptr)
            reductionDb[i] = static_cast<float> (red);
        if (puissanceAigus != nullptr)
            puissanceAigus[i] = static_cast<float> (pA);
        if (niveauRelatif != nullptr)
            niveauRelatif[i] = static_cast<float> (niveau());
    }

    ranger (detecteur, etatsDetecteur, nbVoies);
    if constexpr (complet)
        ranger (correction, etatsCorrection, nbVoies);
    enveloppeAigus = envAigus;
    enveloppeVoix = envVoix;
    referenceVoix = reference;
    reduction = red;
    indexRetard = index;
}

} // namespace velouta
