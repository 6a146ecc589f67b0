#include "Mesures.h"

#include "../engine/Moteur.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
    retard.assign ((size_t)latence, 0.0f);
    positionRetard = 0;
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

Mesures::TotauxBloc Mesures::debuterBloc() const
{
    TotauxBloc totaux;
    totaux.positionAnneau = anneau.position.load (std::memory_order_relaxed);
    return totaux;
}

void Mesures::mesurer (const float* entree,
                       const float* reduction,
                       const float* energie,
                       const double* rapport,
                       int m,
                       TotauxBloc& totaux)
{
    // The loops work on locals: the members could alias the float arrays they read, which would
    // make the compiler reload and store them at every sample.
    float* const ligne = retard.data();
    const int longueur = (int)retard.size();
    int position = positionRetard;
    int positionAnneau = totaux.positionAnneau;
    double sommeRed = totaux.sommeReduction, sommeEner = totaux.sommeEnergie;
    float maxReduction = totaux.maxReduction;

    // Step by step, so that the step's maxima stay in registers between its ends.
    for (int debut = 0; debut < m;)
    {
        const int fin = std::min (m, debut + echantillonsPar10ms - compteur10ms);
        Pas pas = pasEnCours;
        double rapportMax = rapportDuPas;
        for (int i = debut; i < fin; ++i)
        {
            // Align the input with the output it produced: both are late by the latency.
            float x = entree[i];
            if (longueur > 0)
            {
                std::swap (x, ligne[position]);
                if (++position == longueur)
                    position = 0;
            }
            anneau.valeurs[(size_t)(positionAnneau & (tailleAnneau - 1))].store (
                std::isfinite (x) ? x : 0.0f, std::memory_order_relaxed);
            positionAnneau = (positionAnneau + 1) & masqueCompteAnneau;

            // Written as "candidate > maximum" so that a NaN candidate never wins.
            const float magnitude = std::abs (x);
            const float red = reduction[i];
            if (rapport[i] > rapportMax)
                rapportMax = rapport[i];
            if (red > pas.reduction)
                pas.reduction = red;
            if (magnitude > pas.entree)
                pas.entree = magnitude;

            sommeRed += red;
            sommeEner += energie[i];
            if (red > maxReduction)
                maxReduction = red;
        }
        pasEnCours = pas;
        rapportDuPas = rapportMax;
        compteur10ms += fin - debut;
        if (compteur10ms >= echantillonsPar10ms)
            fermerPas();
        debut = fin;
    }
    positionRetard = position;
    totaux.positionAnneau = positionAnneau;
    totaux.sommeReduction = sommeRed;
    totaux.sommeEnergie = sommeEner;
    totaux.maxReduction = maxReduction;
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
    if (std::isfinite (totaux.sommeReduction) && std::isfinite (totaux.sommeEnergie))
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
