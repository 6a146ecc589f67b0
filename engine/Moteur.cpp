#include "Moteur.h"

#include "Bande.h"
#include "Voies.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace velouta
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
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

    // Moves a toward its target by one step of the one-pole glide; true once it sits on it.
    bool rapprocher (double& a, double cible, double coef, double seuilArret)
    {
        a += (cible - a) * coef;
        if (std::abs (cible - a) < seuilArret)
            a = cible;
        return a == cible;
    }

    using loiDeGain::niveauDb;
    // The gain law takes the level of a ratio above its lowest threshold's knee as the bare
    // logarithm, which the meters' floor then never reaches.
    static_assert (PARAMETRES[iSeuil].min + loiDeGain::debutGenou > loiDeGain::niveauPlancher);
    using loiDeGain::Niveaux;

    // What holds while no setting glides, read once for the stretch instead of at every sample.
    template <typename V> struct Fixes
    {
        voies::Coefficients<voies::Duo<V>> s0;
        voies::Coefficients<V> s1;
        double seuil, plage;
        loiDeGain::Bornes bornes;
        double ecoute;
        V mix, large, sec, gainSortie, ecouteV; // sec: 1 - large
    };

    template <typename V>
    Fixes<V> fixesDe (const std::array<Moteur::Section, 2>& sections,
                      const Moteur::Consignes& c,
                      const loiDeGain::Bornes& bornes,
                      double gainSortie)
    {
        using voies::etendre;
        return {etendre<voies::Duo<V>> (sections[0]),
                etendre<V> (sections[1]),
                c.seuil,
                c.plage,
                bornes,
                c.ecoute,
                etendre<V> (c.mix),
                etendre<V> (c.large),
                etendre<V> (1.0 - c.large),
                etendre<V> (gainSortie),
                etendre<V> (c.ecoute)};
    }

    // The band's and the voice's smoothed powers side by side (lane 0, lane 1), and the voice's
    // slowly decaying peak.
    struct Detection
    {
        voies::Paire enveloppes;
        double reference;
        double coef, decroissance;

        VELOUTA_EN_LIGNE Niveaux avancer (voies::Paire puissances)
        {
            enveloppes += (puissances - enveloppes) * coef;
            enveloppes = voies::sansMinuscules (enveloppes);
            const double envAigus = enveloppes[0], envVoix = enveloppes[1];
            reference = std::max (reference * decroissance, envVoix);
            if (reference < voies::signalMinuscule)
                reference = 0.0;
            // The voice's present level, or 10 dB under its recent peak, whichever is higher.
            const double R = std::max (0.1 * reference, envVoix);
            // Both envelopes are finite and never negative: with R > 0, a band at 0 gives +0.
            return {envAigus, R, R > 0.0 ? envAigus / R : 0.0};
        }
    };

    // The reduction applied, moving toward the law's target with attack and release.
    struct Attaque
    {
        double red;
        double coefAttaque, coefRelache;

        VELOUTA_EN_LIGNE void suivre (double cible)
        {
            const double pas = cible > red ? coefAttaque : coefRelache;
            red += (cible - red) * pas;
            if (std::abs (cible - red) < 1.0e-4)
                red = cible;
        }
    };

    // The look-ahead's two lines, each with both channels of a sample side by side: the input,
    // and its band as the detector filtered it. The slot a sample reads and refills is kept
    // apart, in a local of its own.
    struct Anticipation
    {
        float* voix;
        float* aigus;
        size_t fin; // the lines' length in floats
    };

    // One sample's inputs: the new one, cleaned, and the look-ahead's delayed input and band.
    template <typename V> struct Entrees
    {
        V x {}, xd {}, bd {};
    };

    // Section 0's band-pass and high-pass, the detector's and the correction's side by side.
    template <typename V> struct Tete
    {
        voies::Duo<V> bande, haut;
    };

    // The shelf for a factor s (its gain s^2 above the cutoff): what each correction section adds
    // of its band-pass and high-pass, and the whole voice's gain change s^4 - 1.
    template <typename V> struct Plateau
    {
        V pente0 {}, pente1 {}, haut {}, gainLarge {};
    };

    template <typename V> Plateau<V> plateauPour (double s, const Fixes<V>& f)
    {
        using voies::etendre;
        const double s2 = s * s;
        return {etendre<V> (voies::voie (voies::premiere (f.s0.k), 0) * (s - 1.0)),
                etendre<V> (voies::voie (f.s1.k, 0) * (s - 1.0)),
                etendre<V> (s2 - 1.0),
                etendre<V> (s2 * s2 - 1.0)};
    }

    // The output while a reduction is on: the shelved voice (Split) or the voice lowered whole
    // (Wide), mixed with the delayed input, then the output gain and the listen cross-fade.
    template <typename V>
    VELOUTA_EN_LIGNE V
    sortieReduite (const Fixes<V>& f, const Plateau<V>& p, V xd, V y1, V bande1, V haut1, V bd)
    {
        const V y2 = y1 + p.pente1 * bande1 + p.haut * haut1;
        V sortie = xd + f.mix * (f.sec * (y2 - xd) + f.large * p.gainLarge * xd);
        sortie *= f.gainSortie;
        if (f.ecoute > 0.0)
            sortie = f.ecoute >= 1.0 ? bd : sortie + (bd - sortie) * f.ecouteV;
        return sortie;
    }

    // The output with no reduction: the delayed input, the output gain, the listen cross-fade.
    template <typename V> VELOUTA_EN_LIGNE V sortieIntacte (const Fixes<V>& f, V xd, V bd)
    {
        V sortie = xd * f.gainSortie;
        if (f.ecoute > 0.0)
            sortie = f.ecoute >= 1.0 ? bd : sortie + (bd - sortie) * f.ecouteV;
        return sortie;
    }

    // The shelf's factors, recomputed only when the reduction moves.
    template <typename V> struct PlateauCourant
    {
        double red = 0.0;
        Plateau<V> plateau;
    };

    // The new input, cleaned (a non-finite sample would travel the delay line to the output),
    // and the look-ahead's delayed input and band, which section 0 of the correction runs on
    // beside the detector's. A call that only measures leaves the correction at rest on silence,
    // and its states are not kept.
    template <typename V, bool complet, bool suspects>
    VELOUTA_EN_LIGNE Entrees<V>
    entrer (float* const* canaux, int i, const Anticipation& ligne, size_t place)
    {
        using namespace voies;
        V x {}, xd {}, bd {};
        for (int c = 0; c < nbVoies<V>; ++c)
            poser (x, c, canaux[c][i]);
        if constexpr (suspects)
            for (int c = 0; c < nbVoies<V>; ++c)
                if (!std::isfinite (voie (x, c)))
                    poser (x, c, 0.0);
        if constexpr (complet)
        {
            float* const voix = ligne.voix + place;
            xd = lire<V> (voix);
            deposer (voix, x);
            bd = lire<V> (ligne.aigus + place);
        }
        return {x, xd, bd};
    }

    // Detection: the high-passed band and the whole voice's powers, linked over the channels.
    // The new band goes in the look-ahead where the delayed one came out.
    template <typename V, bool complet, bool suspects>
    VELOUTA_EN_LIGNE voies::Paire detecter (const Fixes<V>& f,
                                            voies::Etats<V>& e,
                                            const Anticipation& ligne,
                                            size_t& place,
                                            const Entrees<V>& in,
                                            Tete<V>& tete)
    {
        using namespace voies;
        tete.bande = section (f.s0, e.ic1Tete, e.ic2Tete, joindre (in.x, in.xd), tete.haut);
        V h;
        section (f.s1, e.ic1Detecteur, e.ic2Detecteur, premiere (tete.haut), h);
        if constexpr (complet)
        {
            deposer (ligne.aigus + place, bandeRangee (h));
            place += 2;
            if (place >= ligne.fin)
                place = 0;
        }
        if constexpr (suspects)
            if (!detectionOrdinaire<true> (e))
                garderDetection (e); // the weighting below reads the guarded states

        // A mono voice reaching a stereo instance with its other input silent (a mono track in
        // some hosts) must be detected as that voice alone, not at half its power: the absolute
        // floors would otherwise see it 3 dB lower than a mono instance does. A channel whose
        // input, band and detector are all exactly zero carries nothing, and the other one's
        // power is then taken whole; any signal on both keeps the mean. The rule looks at each
        // sample alone, so the result never depends on the block size. Only a call with a zero
        // sample can meet it.
        double poids = 0.5;
        if constexpr (suspects && nbVoies<V> == 2)
            poids = poidsDesVoies (in.x, h, e);
        return puissancesDe (in.x, h, poids);
    }

    // The level, which few callers want, is made from the ratio once the loop is done.
    template <typename S> void niveauxDe (const S& sorties, int n)
    {
        if (sorties.niveauRelatif != nullptr)
            for (int i = 0; i < n; ++i)
                sorties.niveauRelatif[i] = niveauDe (sorties.rapportRelatif[i]);
    }

    // What the correction takes of one sample from the detection's pass: section 0's band-pass
    // and high-pass of the delayed input (the detector's twin), and the look-ahead's input and
    // band.
    template <typename V> struct ACorriger
    {
        V bande0, haut0, xd, bd;
    };

    // The correction: section 0's share of the shelf from the detector's twin, section 1 run on
    // the shelved voice, then the output.
    template <typename V>
    VELOUTA_EN_LIGNE V corriger (const Fixes<V>& f,
                                 voies::Etats<V>& e,
                                 PlateauCourant<V>& courant,
                                 double red,
                                 const ACorriger<V>& in)
    {
        using namespace voies;
        V haut1;
        // The reduction is off at most samples of a voice: those go straight to the intact output.
        if (!(red > 0.0))
        {
            section (f.s1, e.ic1Correction, e.ic2Correction, in.xd, haut1);
            return sortieIntacte (f, in.xd, in.bd);
        }
        if (red != courant.red)
        {
            courant.plateau = plateauPour (std::exp (-red * dbVersLogPlateau), f);
            courant.red = red;
        }
        const Plateau<V>& plateau = courant.plateau;

        const V y1 = in.xd + plateau.pente0 * in.bande0 + plateau.haut * in.haut0;
        const V bande1 = section (f.s1, e.ic1Correction, e.ic2Correction, y1, haut1);
        return sortieReduite (f, plateau, in.xd, y1, bande1, haut1, in.bd);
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

float niveauDe (double rapport)
{
    return static_cast<float> (niveauDb (rapport));
}

int latencePour (double fe)
{
    if (!(fe > 0.0 && std::isfinite (fe)))
        fe = 48000.0;
    return std::max (1, static_cast<int> (std::lround (0.0015 * fe)));
}

bool Moteur::disponible (Boucle boucle)
{
    if (boucle != Boucle::avx)
        return true;
    return __builtin_cpu_supports ("avx");
}

void Moteur::preparer (double voulue, int, int)
{
    fe = (voulue > 0.0 && std::isfinite (voulue)) ? voulue : 48000.0;
    coefDetecteur = 1.0 - std::exp (-1.0 / (0.0025 * fe));
    coefAttaque = 1.0 - std::exp (-1.0 / (0.0005 * fe));
    coefRelache = 1.0 - std::exp (-1.0 / (0.02 * fe));
    decroissanceReference = std::pow (10.0, -2.0 / fe);
    sections[0].k = bande::amortissements[0];
    sections[1].k = bande::amortissements[1];
    latenceEch = latencePour (fe);
    for (auto* ligne : {&retardVoix, &retardAigus})
        ligne->assign (2 * static_cast<size_t> (latenceEch), 0.0f);

    static_assert (tempsLissage > 0.0);
    coefLissage = 1.0 - std::exp (-1.0 / (fe * tempsLissage));

    boucleChoisie =
        boucleVoulue != Boucle::base && disponible (Boucle::avx) ? Boucle::avx : Boucle::base;
    pret = true;
    reduction = 0.0;
    indexRetard = 0;
    etatsDetecteur = {};
    etatsCorrection = {};
    enveloppeAigus = enveloppeVoix = referenceVoix = 0.0;
    lissageEnCours = false;
    enMouvement = 0;
    premierBloc = true;
}

void Moteur::calculerCoefficients()
{
    const double fc = bande::coin (1000.0 * std::exp2 (actuelles.octaves), fe);
    const double g = std::tan (pi * fc / fe);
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
    const auto& a = actuelles;
    const auto& c = cibles;
    // While Threshold or Range glide, bounds that hold all the way to their targets, taken once
    // per change instead of at every sample: each errs only towards taking the logarithms, so the
    // law's result is the same to the bit.
    if (a.seuil == c.seuil && a.plage == c.plage)
        bornes = loiDeGain::bornes (a.seuil, a.plage);
    else
        bornes = loiDeGain::bornesSur (
            std::min (a.seuil, c.seuil), std::max (a.seuil, c.seuil), std::max (a.plage, c.plage));
}

namespace
{
    // The gliding settings and how close each one snaps onto its target.
    struct Glissant
    {
        double Moteur::Consignes::*champ;
        double seuilArret;
    };
    constexpr std::array<Glissant, 7> glissants {{{&Moteur::Consignes::seuil, 1.0e-5},
                                                  {&Moteur::Consignes::octaves, 1.0e-5},
                                                  {&Moteur::Consignes::plage, 1.0e-5},
                                                  {&Moteur::Consignes::sortie, 1.0e-5},
                                                  {&Moteur::Consignes::mix, 1.0e-7},
                                                  {&Moteur::Consignes::large, 1.0e-7},
                                                  {&Moteur::Consignes::ecoute, 1.0e-7}}};
    constexpr size_t iSeuilGlissant = 0, iPlageGlissante = 2;
    static_assert (glissants[iSeuilGlissant].champ == &Moteur::Consignes::seuil &&
                   glissants[iPlageGlissante].champ == &Moteur::Consignes::plage);
    // The glide's bits of the two settings only the gain law reads.
    constexpr unsigned loiSeule = 1u << iSeuilGlissant | 1u << iPlageGlissante;

    // The glide of Threshold and Range while nothing else moves: the engine's own steps, taken on
    // locals the loop keeps at hand instead of on the engine's members, which every store to the
    // audio buffers could reach as far as the compiler knows.
    struct GlissementLoi
    {
        double seuil, plage;
        double cibleSeuil, ciblePlage;
        double coef;
        bool seuilBouge, plageBouge;

        // One step; true while either still moves.
        VELOUTA_EN_LIGNE bool avancer()
        {
            if (seuilBouge)
                seuilBouge =
                    !rapprocher (seuil, cibleSeuil, coef, glissants[iSeuilGlissant].seuilArret);
            if (plageBouge)
                plageBouge =
                    !rapprocher (plage, ciblePlage, coef, glissants[iPlageGlissante].seuilArret);
            return seuilBouge || plageBouge;
        }
    };
} // namespace

void Moteur::viserCibles()
{
    // A setting already on its target, bit for bit, would stay there: only the others move.
    enMouvement = 0;
    for (size_t k = 0; k < glissants.size(); ++k)
        if (std::bit_cast<uint64_t> (actuelles.*glissants[k].champ) !=
            std::bit_cast<uint64_t> (cibles.*glissants[k].champ))
            enMouvement |= 1u << k;
    lissageEnCours = enMouvement != 0;
    calculerBornes();
}

// One step of the glide, built into the loop, which takes it between two samples: only the
// settings still moving are visited.
VELOUTA_EN_LIGNE bool Moteur::glisser()
{
    const double octavesAvant = actuelles.octaves, sortieAvant = actuelles.sortie;
    const double seuilAvant = actuelles.seuil, plageAvant = actuelles.plage;
    for (unsigned restants = enMouvement; restants != 0; restants &= restants - 1)
    {
        const auto k = (size_t)std::countr_zero (restants);
        const Glissant& g = glissants[k];
        if (rapprocher (actuelles.*g.champ, cibles.*g.champ, coefLissage, g.seuilArret))
            enMouvement &= ~(1u << k);
    }
    if (actuelles.octaves != octavesAvant)
        calculerCoefficients();
    if (actuelles.sortie != sortieAvant)
        calculerGainSortie();
    if (actuelles.seuil != seuilAvant || actuelles.plage != plageAvant)
        if (actuelles.seuil == cibles.seuil && actuelles.plage == cibles.plage)
            calculerBornes();
    return enMouvement != 0;
}

void Moteur::traiter (float* const* canaux,
                      int nbCanaux,
                      int nbEchantillons,
                      const Reglages& reglages,
                      float* reductionDb,
                      float* puissanceAigus,
                      float* niveauRelatif,
                      double* rapportRelatif)
{
    if (!pret || canaux == nullptr || canaux[0] == nullptr || nbCanaux <= 0 || nbEchantillons < 1 ||
        (nbCanaux >= 2 && canaux[1] == nullptr))
        return;

    suivreReglages (reglages);
    aiguiller<true> (canaux,
                     nbCanaux,
                     nbEchantillons,
                     {reductionDb, puissanceAigus, niveauRelatif, rapportRelatif});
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
    aiguiller<false> (const_cast<float* const*> (canaux), nbCanaux, nbEchantillons, {reductionDb});
}

template <bool complet>
void Moteur::aiguiller (float* const* canaux, int nbCanaux, int n, const Sorties& sorties)
{
    const int nv = nbCanaux >= 2 ? 2 : 1;
    // The loop writes three of its outputs without asking: one the caller does not want goes to
    // scratch, a stretch of its length at a time.
    if (sorties.reductionDb != nullptr && sorties.puissanceAigus != nullptr &&
        sorties.rapportRelatif != nullptr)
    {
        executer<complet> (canaux, nv, n, sorties);
        return;
    }
    for (int debut = 0; debut < n; debut += tailleJetes)
    {
        const int m = std::min (tailleJetes, n - debut);
        float* voies[2] = {canaux[0] + debut, nv == 2 ? canaux[1] + debut : nullptr};
        const auto ou = [debut] (auto* voulue, auto* jetee)
        { return voulue != nullptr ? voulue + debut : jetee; };
        executer<complet> (
            voies,
            nv,
            m,
            {ou (sorties.reductionDb, jetes.data()),
             ou (sorties.puissanceAigus, jetes.data()),
             sorties.niveauRelatif == nullptr ? nullptr : sorties.niveauRelatif + debut,
             ou (sorties.rapportRelatif, rapportsJetes.data())});
    }
}

template <bool complet> bool Moteur::auRepos (const float* const* canaux, int nv, int n) const
{
    using voies::zeroPositif;
    if (!(zeroPositif (enveloppeAigus) && zeroPositif (enveloppeVoix) && zeroPositif (reduction)))
        return false;
    const auto nuls = [nv] (const voies::EtatsMembres& etats)
    {
        for (const auto& section : etats)
            for (int c = 0; c < nv; ++c)
                if (!(zeroPositif (section[(size_t)c].ic1) && zeroPositif (section[(size_t)c].ic2)))
                    return false;
        return true;
    };
    if (!nuls (etatsDetecteur) || (complet && !nuls (etatsCorrection)))
        return false;
    // A mono call only ever uses the lines' channel 0, the even slots.
    const int pas = nv == 2 ? 1 : 2, longueur = 2 * latenceEch;
    if (complet && !(voies::zerosPositifs (retardVoix.data(), longueur, pas) &&
                     voies::zerosPositifs (retardAigus.data(), longueur, pas)))
        return false;
    for (int c = 0; c < nv; ++c)
        if (!voies::zerosPositifs (canaux[c], n))
            return false;
    return true;
}

template <bool complet> void Moteur::traverserSilence (int n, const Sorties& sorties)
{
    for (int i = 0; i < n && lissageEnCours; ++i)
        lissageEnCours = glisser();
    // The loop's own steps on a zero voice envelope, so that the reference decays to the bit.
    if (referenceVoix != 0.0)
        for (int i = 0; i < n; ++i)
        {
            referenceVoix = std::max (referenceVoix * decroissanceReference, 0.0);
            if (referenceVoix < voies::signalMinuscule)
                referenceVoix = 0.0;
        }
    std::fill_n (sorties.reductionDb, n, 0.0f);
    std::fill_n (sorties.puissanceAigus, n, 0.0f);
    std::fill_n (sorties.rapportRelatif, n, 0.0);
    if (sorties.niveauRelatif != nullptr)
        std::fill_n (sorties.niveauRelatif, n, niveauDe (0.0));
    if constexpr (complet)
        indexRetard = (indexRetard + n) % latenceEch;
}

template <bool complet>
void Moteur::executer (float* const* canaux, int nv, int n, const Sorties& sorties)
{
    using voies::Paire;
    if (auRepos<complet> (canaux, nv, n))
    {
        traverserSilence<complet> (n, sorties);
        return;
    }
    const bool douteux = voies::suspects (canaux, nv, n);
    if (nv == 2)
        douteux ? lancer<Paire, complet, true> (canaux, n, sorties)
                : lancer<Paire, complet, false> (canaux, n, sorties);
    else
        douteux ? lancer<double, complet, true> (canaux, n, sorties)
                : lancer<double, complet, false> (canaux, n, sorties);
}

template <typename V, bool complet, bool suspects>
void Moteur::lancer (float* const* canaux, int n, const Sorties& sorties)
{
    if (boucleChoisie == Boucle::avx)
    {
        traiterVoiesAvx<V, complet, suspects> (canaux, n, sorties);
        return;
    }
    traiterVoies<V, complet, suspects> (canaux, n, sorties);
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
        enMouvement = 0;
    }
    else if (nouvelles != cibles)
    {
        cibles = nouvelles;
        viserCibles();
    }
}

template <typename V, bool complet, bool suspects>
VELOUTA_EN_LIGNE void
Moteur::traiterVoies (float* const* canauxAppelant, int n, const Sorties& sortiesAppelant)
{
    // The state lives in locals for the length of the call: the stores to the audio buffers
    // could, for all the compiler knows, reach the members, which would be read again after each.
    // So do the buffers' own pointers.
    float* const canaux[2] = {canauxAppelant[0],
                              voies::nbVoies<V> == 2 ? canauxAppelant[1] : nullptr};
    const Sorties sorties = sortiesAppelant;
    auto etats = voies::charger<V> (etatsDetecteur, etatsCorrection);
    Detection detection {
        {enveloppeAigus, enveloppeVoix}, referenceVoix, coefDetecteur, decroissanceReference};
    Attaque attaque {reduction, coefAttaque, coefRelache};
    const Anticipation ligne {retardVoix.data(), retardAigus.data(), retardVoix.size()};
    size_t place = 2 * (size_t)indexRetard;
    PlateauCourant<V> plateau;

    // A stretch goes through two passes, each sample in order: the filters and the detection,
    // which call nothing, then the gain law, the attack and the correction, which call the C
    // library's logarithm and exponential. The x86-64 calling convention keeps no vector register
    // across a call, so a call costs a store and a load of every value live across it: in one
    // loop, the filters' states at each of those calls; apart, none of them.
    constexpr int tailleTroncon = 128;
    struct Troncon
    {
        std::array<Niveaux, tailleTroncon> niveaux;
        std::array<ACorriger<V>, complet ? tailleTroncon : 0> aCorriger;
    };
    Troncon troncon;

    const auto detecterEchantillon = [&] (const Fixes<V>& f, int i, int k) VELOUTA_LAMBDA_EN_LIGNE
    {
        const Entrees<V> in = entrer<V, complet, suspects> (canaux, i, ligne, place);
        Tete<V> tete {};
        const voies::Paire puissances =
            detecter<V, complet, suspects> (f, etats, ligne, place, in, tete);
        troncon.niveaux[(size_t)k] = detection.avancer (puissances);
        sorties.puissanceAigus[i] = static_cast<float> (puissances[0]);
        if constexpr (complet)
            troncon.aCorriger[(size_t)k] = {
                voies::seconde (tete.bande), voies::seconde (tete.haut), in.xd, in.bd};
        // The guard runs once the pass's sections have moved: nothing reads them again before
        // the next sample (the weighting took its guard at once).
        if (!voies::detectionOrdinaire<suspects> (etats))
            voies::garderDetection (etats);
    };
    const auto reduireEchantillon = [&] (const Fixes<V>& f, int i, int k) VELOUTA_LAMBDA_EN_LIGNE
    {
        const Niveaux& niveaux = troncon.niveaux[(size_t)k];
        attaque.suivre (loiDeGain::reduction (f.seuil, f.plage, f.bornes, niveaux));
        sorties.reductionDb[i] = static_cast<float> (attaque.red);
        sorties.rapportRelatif[i] = niveaux.ratio;
        if constexpr (complet)
        {
            voies::ecrire (
                canaux, i, corriger (f, etats, plateau, attaque.red, troncon.aCorriger[(size_t)k]));
            if (!voies::correctionOrdinaire<suspects> (etats))
                voies::garderCorrection (etats);
        }
    };

    for (int i = 0; i < n;)
    {
        // While only Threshold and Range glide, which the detection does not read, the rest of
        // the settings hold: the gain law's three inputs alone follow the glide, sample by
        // sample. Any other glide moves the settings at every sample, one sample a stretch;
        // otherwise they hold to the end of the call.
        const bool loiSeulement = lissageEnCours && (enMouvement & ~loiSeule) == 0;
        int fin = std::min (n, i + tailleTroncon);
        if (lissageEnCours && !loiSeulement)
        {
            lissageEnCours = glisser();
            fin = i + 1;
        }
        Fixes<V> f = fixesDe<V> (sections, actuelles, bornes, gainSortie);
        for (int j = i; j < fin; ++j)
            detecterEchantillon (f, j, j - i);
        if (loiSeulement)
        {
            GlissementLoi g {actuelles.seuil,
                             actuelles.plage,
                             cibles.seuil,
                             cibles.plage,
                             coefLissage,
                             (enMouvement & 1u << iSeuilGlissant) != 0,
                             (enMouvement & 1u << iPlageGlissante) != 0};
            for (int j = i; j < fin; ++j)
            {
                if (lissageEnCours)
                {
                    lissageEnCours = g.avancer();
                    f.seuil = g.seuil;
                    f.plage = g.plage;
                    if (!lissageEnCours)
                    {
                        // On its targets: their own bounds from here on.
                        actuelles.seuil = g.seuil;
                        actuelles.plage = g.plage;
                        calculerBornes();
                        f.bornes = bornes;
                    }
                }
                reduireEchantillon (f, j, j - i);
            }
            actuelles.seuil = g.seuil;
            actuelles.plage = g.plage;
            enMouvement = (g.seuilBouge ? 1u << iSeuilGlissant : 0u) |
                          (g.plageBouge ? 1u << iPlageGlissante : 0u);
        }
        else
            for (int j = i; j < fin; ++j)
                reduireEchantillon (f, j, j - i);
        i = fin;
    }

    niveauxDe (sorties, n);
    voies::ranger (etats, etatsDetecteur, complet ? &etatsCorrection : nullptr);
    enveloppeAigus = detection.enveloppes[0];
    enveloppeVoix = detection.enveloppes[1];
    referenceVoix = detection.reference;
    reduction = attaque.red;
    indexRetard = (int)(place / 2);
}

// The same loop in the three-operand AVX encoding, which spares the register copies of the
// two-operand one. Nothing else changes: no fused multiply-add (AVX does not bring it, and the
// build forbids contraction), so every result is bit for bit the baseline's.
template <typename V, bool complet, bool suspects>
__attribute__ ((target ("avx"))) void
Moteur::traiterVoiesAvx (float* const* canaux, int n, const Sorties& sorties)
{
    traiterVoies<V, complet, suspects> (canaux, n, sorties);
}

} // namespace velouta
