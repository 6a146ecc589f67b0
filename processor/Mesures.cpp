#include "Mesures.h"

#include "../engine/Moteur.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#if !defined(__SSE2__)
#error "the measurements' sums are written for SSE2 (x86-64), as the engine is"
#endif
#include <emmintrin.h>

namespace velouta
{

namespace
{
    // Raises a shared maximum without a lock; a NaN candidate never wins.
    void monter (std::atomic<float>& cible, float valeur)
    {
        float actuelle = cible.load (std::memory_order_relaxed);
        while (valeur > actuelle &&
               !cible.compare_exchange_weak (actuelle, valeur, std::memory_order_relaxed))
        {
        }
    }

    // The larger of a maximum and a candidate, written as "candidate > maximum" so that a NaN
    // candidate never wins.
    template <typename T> T plusGrand (T maximum, T candidat)
    {
        return candidat > maximum ? candidat : maximum;
    }

    void ajouter (std::atomic<double>& cible, double valeur)
    {
        double actuelle = cible.load (std::memory_order_relaxed);
        while (
            !cible.compare_exchange_weak (actuelle, actuelle + valeur, std::memory_order_relaxed))
        {
        }
    }
} // namespace

Mesures::Mesures()
{
    for (auto& a : anneau.valeurs)
        a.store (0.0f, std::memory_order_relaxed);
    const Pas neutre;
    for (int k = 0; k < tailleHistorique; ++k)
    {
        historique.ecart[(size_t)k].store (neutre.ecart, std::memory_order_relaxed);
        historique.reduction[(size_t)k].store (neutre.reduction, std::memory_order_relaxed);
        historique.entree[(size_t)k].store (neutre.entree, std::memory_order_relaxed);
    }
}

void Mesures::preparer (int latence, double frequenceEchantillonnage)
{
    latenceRetard = std::max (0, latence);
    retard.assign (latenceRetard > 0 ? (size_t)(latenceRetard + tailleTravail) : 0, 0.0f);
    echantillonsPar10ms = echantillonsParPas (frequenceEchantillonnage);
    compteur10ms = 0;
    pasEnCours = {};
    rapportDuPas = 0.0;
}

int Mesures::echantillonsParPas (double frequenceEchantillonnage)
{
    return std::max (1, (int)std::nearbyint (frequenceEchantillonnage / 100.0));
}

void Mesures::noterEntree (float crete)
{
    if (crete > 0.001f)
        activiteMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
    monter (creteEntree, crete);
}

float Mesures::entreeDe (const float* gauche, const float* droite, float* mono, int n)
{
    const __m128 sansSigne = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 moitie = _mm_set1_ps (0.5f);
    __m128 crete4 = _mm_setzero_ps();
    int i = 0;
    if (droite != nullptr)
        for (; i + 4 <= n; i += 4)
        {
            const __m128 g = _mm_loadu_ps (gauche + i);
            const __m128 d = _mm_loadu_ps (droite + i);
            _mm_storeu_ps (mono + i, _mm_mul_ps (_mm_add_ps (g, d), moitie));
            crete4 = _mm_max_ps (_mm_and_ps (g, sansSigne), crete4);
            crete4 = _mm_max_ps (_mm_and_ps (d, sansSigne), crete4);
        }
    else
        for (; i + 4 <= n; i += 4)
        {
            const __m128 g = _mm_loadu_ps (gauche + i);
            _mm_storeu_ps (mono + i, g);
            crete4 = _mm_max_ps (_mm_and_ps (g, sansSigne), crete4);
        }
    std::array<float, 4> cretes;
    _mm_storeu_ps (cretes.data(), crete4);
    float crete = 0.0f;
    for (const float c : cretes)
        crete = plusGrand (crete, c);
    for (; i < n; ++i)
    {
        mono[i] = droite != nullptr ? (gauche[i] + droite[i]) * 0.5f : gauche[i];
        crete = plusGrand (crete, std::abs (gauche[i]));
        if (droite != nullptr)
            crete = plusGrand (crete, std::abs (droite[i]));
    }
    return crete;
}

void Mesures::suivre (int flux)
{
    if ((flux & fluxAnneau) != 0)
        suivisAnneau.fetch_add (1);
    if ((flux & fluxSommes) != 0)
        suivisSommes.fetch_add (1);
}

void Mesures::lacher (int flux)
{
    if ((flux & fluxAnneau) != 0)
        suivisAnneau.fetch_sub (1);
    if ((flux & fluxSommes) != 0)
        suivisSommes.fetch_sub (1);
}

Mesures::TotauxBloc Mesures::debuterBloc()
{
    TotauxBloc totaux;
    totaux.positionAnneau = anneau.position.load (std::memory_order_relaxed);
    totaux.anneau = suivisAnneau.load (std::memory_order_relaxed) > 0;
    totaux.sommes = suivisSommes.load (std::memory_order_relaxed) > 0;
    // What the ring held when it was left is long gone from the input: a reader coming back
    // must not take it for the last instants.
    if (totaux.anneau && !anneauTenu)
        for (auto& a : anneau.valeurs)
            a.store (0.0f, std::memory_order_relaxed);
    anneauTenu = totaux.anneau;
    return totaux;
}

void Mesures::mesurer (const float* entree,
                       const float* reduction,
                       const float* energie,
                       const double* rapport,
                       int m,
                       TotauxBloc& totaux)
{
    // Pass after pass over pieces that fit in a scratch on the stack: each pass is a short loop
    // the vector units take whole, where one loop doing everything stayed one sample at a time.
    std::array<float, tailleTravail> propres;
    for (int o = 0; o < m; o += tailleTravail)
    {
        const int n = std::min (tailleTravail, m - o);
        const float* x = retarder (entree + o, n);
        for (int debut = 0; debut < n;)
        {
            const int fin = std::min (n, debut + echantillonsPar10ms - compteur10ms);
            const auto arguments = std::tuple (x + debut,
                                               reduction + o + debut,
                                               rapport + o + debut,
                                               fin - debut,
                                               propres.data() + debut);
            const auto maxima = totaux.anneau ? std::apply (maximaEtNettoyage<true>, arguments)
                                              : std::apply (maximaEtNettoyage<false>, arguments);
            pasEnCours.entree = plusGrand (pasEnCours.entree, maxima.entree);
            pasEnCours.reduction = plusGrand (pasEnCours.reduction, maxima.reduction);
            rapportDuPas = plusGrand (rapportDuPas, maxima.rapport);
            totaux.maxReduction = plusGrand (totaux.maxReduction, maxima.reduction);
            compteur10ms += fin - debut;
            if (compteur10ms >= echantillonsPar10ms)
                fermerPas();
            debut = fin;
        }
        avancerRetard (n);
        if (totaux.anneau)
            ranger (propres.data(), n, totaux);
        if (totaux.sommes)
            sommer (reduction + o, energie + o, n, totaux);
    }
}

const float* Mesures::retarder (const float* entree, int n)
{
    // Lines the input up with the output it produced, both late by the latency: the piece goes
    // in behind the latency's samples still held, and what comes out starts with those.
    if (latenceRetard == 0)
        return entree;
    std::copy_n (entree, n, retard.data() + latenceRetard);
    return retard.data();
}

void Mesures::avancerRetard (int n)
{
    if (latenceRetard > 0)
        std::copy_n (retard.data() + n, latenceRetard, retard.data());
}

template <bool nettoyer>
Mesures::Maxima Mesures::maximaEtNettoyage (
    const float* x, const float* reduction, const double* rapport, int n, float* propres)
{
    // Four lanes of each maximum, folded at the end: the order does not change a maximum, as
    // every lane starts at +0 and a NaN never enters one. _mm_max_ps (c, m) is "c > m ? c : m".
    __m128 entree4 = _mm_setzero_ps(), reduction4 = _mm_setzero_ps();
    __m128d rapportBas = _mm_setzero_pd(), rapportHaut = _mm_setzero_pd();
    const __m128 sansSigne = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 plusGrandFini = _mm_set1_ps (std::numeric_limits<float>::max());
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps (x + i);
        const __m128 magnitude = _mm_and_ps (v, sansSigne);
        entree4 = _mm_max_ps (magnitude, entree4);
        // What is not finite is stored as 0, so that a reader never meets it.
        if constexpr (nettoyer)
            _mm_storeu_ps (propres + i, _mm_and_ps (v, _mm_cmple_ps (magnitude, plusGrandFini)));
        reduction4 = _mm_max_ps (_mm_loadu_ps (reduction + i), reduction4);
        rapportBas = _mm_max_pd (_mm_loadu_pd (rapport + i), rapportBas);
        rapportHaut = _mm_max_pd (_mm_loadu_pd (rapport + i + 2), rapportHaut);
    }
    std::array<float, 4> entrees, reductions;
    std::array<double, 2> rapports;
    _mm_storeu_ps (entrees.data(), entree4);
    _mm_storeu_ps (reductions.data(), reduction4);
    _mm_storeu_pd (rapports.data(), _mm_max_pd (rapportHaut, rapportBas));
    Maxima maxima;
    for (size_t k = 0; k < 4; ++k)
    {
        maxima.entree = plusGrand (maxima.entree, entrees[k]);
        maxima.reduction = plusGrand (maxima.reduction, reductions[k]);
    }
    for (const double r : rapports)
        maxima.rapport = plusGrand (maxima.rapport, r);
    for (; i < n; ++i)
    {
        maxima.entree = plusGrand (maxima.entree, std::abs (x[i]));
        if constexpr (nettoyer)
            propres[i] = std::isfinite (x[i]) ? x[i] : 0.0f;
        maxima.reduction = plusGrand (maxima.reduction, reduction[i]);
        maxima.rapport = plusGrand (maxima.rapport, rapport[i]);
    }
    return maxima;
}

void Mesures::ranger (const float* propres, int n, TotauxBloc& totaux)
{
    int position = totaux.positionAnneau;
    for (int i = 0; i < n;)
    {
        // A run of slots up to the ring's end.
        const int premier = position & (tailleAnneau - 1);
        const int c = std::min (n - i, tailleAnneau - premier);
        auto* const slots = anneau.valeurs.data() + premier;
        for (int j = 0; j < c; ++j)
            slots[j].store (propres[i + j], std::memory_order_relaxed);
        position = (position + c) & masqueCompteAnneau;
        i += c;
    }
    totaux.positionAnneau = position;
}

void Mesures::sommer (const float* reduction, const float* energie, int n, TotauxBloc& totaux)
{
    // The sums go sample after sample, in the order they always did: a sum's rounding depends
    // on it. Both travel in one pair, four samples' pairs drawn from two loads.
    __m128d sommes = _mm_set_pd (totaux.sommeEnergie, totaux.sommeReduction);
    const auto ajouterPaire = [&sommes] (__m128 paire)
    { sommes = _mm_add_pd (sommes, _mm_cvtps_pd (paire)); };
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 r = _mm_loadu_ps (reduction + i);
        const __m128 e = _mm_loadu_ps (energie + i);
        const __m128 premiers = _mm_unpacklo_ps (r, e);
        const __m128 derniers = _mm_unpackhi_ps (r, e);
        ajouterPaire (premiers);
        ajouterPaire (_mm_movehl_ps (premiers, premiers));
        ajouterPaire (derniers);
        ajouterPaire (_mm_movehl_ps (derniers, derniers));
    }
    for (; i < n; ++i)
        ajouterPaire (_mm_unpacklo_ps (_mm_load_ss (reduction + i), _mm_load_ss (energie + i)));
    totaux.sommeReduction = _mm_cvtsd_f64 (sommes);
    totaux.sommeEnergie = _mm_cvtsd_f64 (_mm_unpackhi_pd (sommes, sommes));
}

void Mesures::fermerPas()
{
    // The level is monotonic in the ratio, so the level of the step's largest ratio is the
    // largest level of its samples: one logarithm per step gives what one per sample would.
    pasEnCours.ecart = niveauDe (rapportDuPas);
    ajouterPas (pasEnCours);
    compteur10ms = 0;
    pasEnCours = {};
    rapportDuPas = 0.0;
}

void Mesures::ajouterPas (const Pas& pas)
{
    const int numero = historique.position.load (std::memory_order_relaxed);
    const auto k = (size_t)(numero & (tailleHistorique - 1));
    historique.ecart[k].store (pas.ecart, std::memory_order_relaxed);
    historique.reduction[k].store (pas.reduction, std::memory_order_relaxed);
    historique.entree[k].store (std::isfinite (pas.entree) ? pas.entree : 0.0f,
                                std::memory_order_relaxed);
    // Past the largest count, restart at tailleHistorique so the slots run on and the history
    // stays marked as full.
    historique.position.store (numero == std::numeric_limits<int>::max() ? tailleHistorique
                                                                         : numero + 1,
                               std::memory_order_release);
}

void Mesures::publier (const TotauxBloc& totaux, int nbEchantillonsBloc)
{
    anneau.position.store (totaux.positionAnneau, std::memory_order_release);
    if (totaux.sommes && std::isfinite (totaux.sommeReduction) &&
        std::isfinite (totaux.sommeEnergie))
    {
        ajouter (sommeReduction, totaux.sommeReduction);
        ajouter (sommeEnergie, totaux.sommeEnergie);
        monter (creteReduction, totaux.maxReduction);
        nbEchantillons.fetch_add (nbEchantillonsBloc, std::memory_order_relaxed);
    }
}

void Mesures::reprendre (int positionAnneau, int positionHistorique)
{
    anneau.position.store (positionAnneau & masqueCompteAnneau, std::memory_order_release);
    historique.position.store (positionHistorique, std::memory_order_release);
}

Mesures::Accumulateurs Mesures::prendre()
{
    Accumulateurs a;
    a.creteEntree = creteEntree.exchange (0.0f);
    a.creteReduction = creteReduction.exchange (0.0f);
    a.sommeReduction = sommeReduction.exchange (0.0);
    a.sommeEnergie = sommeEnergie.exchange (0.0);
    a.nbEchantillons = nbEchantillons.exchange (0);
    return a;
}

Mesures::Accumulateurs Mesures::lire() const
{
    return {creteEntree.load(),
            creteReduction.load(),
            sommeReduction.load(),
            sommeEnergie.load(),
            nbEchantillons.load()};
}

} // namespace velouta
