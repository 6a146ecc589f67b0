#pragma once

// What the audio thread publishes of what it hears and removes, for readers that must never hold
// it up: the display's spectrum and history curves, the feed to the companion, the renderer and
// the tools. The audio thread is the only writer, but for the feed's take-and-reset; nothing here
// locks, waits or allocates once prepared.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace velouta
{

class Mesures
{
public:
    // Both sizes are powers of two: slots are counts masked with size - 1.
    static constexpr int tailleAnneau = 8192;
    static constexpr int tailleHistorique = 1024;
    // Ring writes are counted modulo 2^30, a multiple of the ring, so slots run on at the wrap.
    static constexpr int masqueCompteAnneau = 0x3FFFFFFF;

    static_assert ((tailleAnneau & (tailleAnneau - 1)) == 0);
    static_assert ((tailleHistorique & (tailleHistorique - 1)) == 0);
    static_assert ((masqueCompteAnneau & (tailleAnneau - 1)) == tailleAnneau - 1);
    // The step count goes on at tailleHistorique past the largest int: that slot must follow the
    // largest int's for the history to run on unbroken.
    static_assert ((std::numeric_limits<int>::max() & (tailleHistorique - 1)) ==
                   tailleHistorique - 1);

    // One 10 ms step: the largest sibilance level (dB above the voice), the largest reduction
    // (dB) and the input's peak magnitude.
    struct Pas
    {
        float ecart = -100.0f;
        float reduction = 0.0f;
        float entree = 0.0f;
    };

    // The feed's accumulators, since it last took them.
    struct Accumulateurs
    {
        float creteEntree = 0.0f;
        float creteReduction = 0.0f;
        double sommeReduction = 0.0;
        double sommeEnergie = 0.0;
        int64_t nbEchantillons = 0;
    };

    // What one block adds to the accumulators, gathered in locals and published once, and
    // whether the block keeps the ring and the accumulators at all.
    struct TotauxBloc
    {
        double sommeReduction = 0.0;
        double sommeEnergie = 0.0;
        float maxReduction = 0.0f;
        int positionAnneau = 0;
        bool anneau = false, sommes = false;
    };

    // What a reader follows besides the history, which is always kept: the window shows its last
    // ten seconds the moment it opens. The ring and the feed's accumulators cost the audio thread
    // at every sample and only some readers want them (an open window the ring, a connected
    // companion or the renderer the accumulators), so each is kept only while someone follows
    // it. A ring taken up again starts from silence, never from what it held when last left; the
    // accumulators count from the block that first sees their reader.
    enum Flux
    {
        fluxAnneau = 1,
        fluxSommes = 2
    };
    // Any thread; each suivre is matched by one lacher of the same flux.
    void suivre (int flux);
    void lacher (int flux);

    // Follows its flux for as long as it lives.
    class Suivi
    {
    public:
        Suivi (Mesures& m, int f)
            : mesures (m)
            , flux (f)
        {
            mesures.suivre (flux);
        }
        ~Suivi() { mesures.lacher (flux); }

    private:
        Mesures& mesures;
        const int flux;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Suivi)
    };

    Mesures();

    // ---- Writer side: the audio thread, and prepareToPlay while no audio runs.

    // Sizes the delay line that lines the input up with the output (allocates) and the steps.
    void preparer (int latence, double frequenceEchantillonnage);

    // The samples a 10 ms step spans at a rate (one at the least): what a reader that must not
    // miss a step needs to know of how fast they come.
    static int echantillonsParPas (double frequenceEchantillonnage);

    // A processed block's input peak: raises the feed's peak, stamps activity above 0.001.
    void noterEntree (float crete);

    // Copies n samples of input as the measurements take it, before the engine overwrites it:
    // the two channels' mean, or the left alone when `droite` is null. Returns the largest
    // magnitude of either channel, what noterEntree wants of a block; a NaN never counts.
    static float entreeDe (const float* gauche, const float* droite, float* mono, int n);

    // A block's totals start empty and from where the ring stands: the ring's position travels
    // with them and is published once, by publier. Whether the block keeps the ring and the
    // accumulators is settled here, for the whole block.
    TotauxBloc debuterBloc();

    // The step for m samples of one chunk: the input before processing and the engine's three
    // per-sample outputs (reduction, band power and the band/voice power ratio behind the
    // level). Tests may feed it values the engine never produces (a NaN energy).
    void mesurer (const float* entree,
                  const float* reduction,
                  const float* energie,
                  const double* rapport,
                  int m,
                  TotauxBloc& totaux);
    void publier (const TotauxBloc& totaux, int nbEchantillonsBloc);

    // Stores one completed step and counts it; an input peak that is not finite is kept as 0,
    // so a reader never meets one.
    void ajouterPas (const Pas& pas);

    // Carries the counts on from these values; the slots keep their contents. Lets a test or a
    // bench stand where a host would only get after hours, or pose a history.
    void reprendre (int positionAnneau, int positionHistorique);

    // ---- Reader side: any thread, lock-free. A slot of the block or step in progress may show.

    // Ring writes so far; the newest sample is at numero positionAnneau() - 1.
    int positionAnneau() const { return anneau.position.load (std::memory_order_acquire); }
    float echantillon (int numero) const
    {
        return anneau.valeurs[(size_t)(numero & (tailleAnneau - 1))].load (
            std::memory_order_relaxed);
    }

    // Steps completed so far; fewer than tailleHistorique are stored while below it.
    int positionHistorique() const { return historique.position.load (std::memory_order_acquire); }
    Pas pas (int numero) const
    {
        const auto k = (size_t)(numero & (tailleHistorique - 1));
        return {historique.ecart[k].load (std::memory_order_relaxed),
                historique.reduction[k].load (std::memory_order_relaxed),
                historique.entree[k].load (std::memory_order_relaxed)};
    }

    // The high-resolution millisecond counter at the last block with sound, 0 before any.
    double derniereActiviteMs() const { return activiteMs.load(); }

    // The feed's take: each accumulator exchanged with 0, in field order. Races no addition: no
    // sample counts twice or gets lost, though one take may straddle a block.
    Accumulateurs prendre();
    // The accumulators as they stand, left in place.
    Accumulateurs lire() const;

private:
    // The samples the measuring passes take at a time.
    static constexpr int tailleTravail = 256;

    // A stretch's largest input magnitude, reduction and band/voice ratio.
    struct Maxima
    {
        float entree = 0.0f;
        float reduction = 0.0f;
        double rapport = 0.0;
    };

    // A piece of n samples of input late by the latency: `entree` itself when there is none,
    // else the delay line's front; avancerRetard then keeps the latency's last samples for the
    // next piece.
    const float* retarder (const float* entree, int n);
    void avancerRetard (int n);
    // The maxima of one stretch within a step; with nettoyer, the input goes to `propres` as the
    // ring keeps it.
    template <bool nettoyer>
    static Maxima maximaEtNettoyage (
        const float* x, const float* reduction, const double* rapport, int n, float* propres);
    // Stores a piece in the ring.
    void ranger (const float* propres, int n, TotauxBloc& totaux);
    // Adds a piece to the block's sums.
    static void sommer (const float* reduction, const float* energie, int n, TotauxBloc& totaux);
    void fermerPas();

    struct Anneau
    {
        std::array<std::atomic<float>, tailleAnneau> valeurs;
        std::atomic<int> position {0};
    };
    struct Historique
    {
        std::array<std::atomic<float>, tailleHistorique> ecart;
        std::array<std::atomic<float>, tailleHistorique> reduction;
        std::array<std::atomic<float>, tailleHistorique> entree;
        std::atomic<int> position {0};
    };

    // Published.
    std::atomic<double> activiteMs {0.0};
    std::atomic<float> creteEntree {0.0f};
    std::atomic<float> creteReduction {0.0f};
    std::atomic<double> sommeReduction {0.0};
    std::atomic<double> sommeEnergie {0.0};
    std::atomic<int64_t> nbEchantillons {0};
    Anneau anneau;
    Historique historique;
    std::atomic<int> suivisAnneau {0};
    std::atomic<int> suivisSommes {0};

    // The audio thread's own: the delay line (the latency's samples, then room for a piece) and
    // the step in progress. 480 samples a step until the first prepare, as at 48 kHz.
    std::vector<float> retard;
    int latenceRetard = 0;
    int echantillonsPar10ms = 480;
    int compteur10ms = 0;
    Pas pasEnCours;
    double rapportDuPas = 0.0; // the step's largest band/voice ratio, its level taken at its end
    bool anneauTenu = false;   // whether the last block kept the ring

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mesures)
};

} // namespace velouta
