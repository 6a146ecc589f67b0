// The measurements the audio thread publishes: ring alignment, 10 ms history steps, the feed's
// accumulators and their guards, counter wrap-around, and lock-free collection under load.

#include "Aides.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace
{
void traiter (VeloutaProcessor& p, std::vector<float> mono, bool contourne = false)
{
    juce::AudioBuffer<float> b (1, (int)mono.size());
    b.copyFrom (0, 0, mono.data(), (int)mono.size());
    juce::MidiBuffer midi;
    if (contourne)
        p.processBlockBypassed (b, midi);
    else
        p.processBlock (b, midi);
}
} // namespace

TEST (Mesures, AvantToutSonLHistoriqueEstNeutre)
{
    VeloutaProcessor p;
    for (int k = 0; k < VeloutaProcessor::tailleHistorique; ++k)
    {
        ASSERT_EQ (p.historiqueEcart[(size_t)k].load(), -100.0f);
        ASSERT_EQ (p.historiqueReduction[(size_t)k].load(), 0.0f);
        ASSERT_EQ (p.historiqueEntree[(size_t)k].load(), 0.0f);
    }
    for (const auto& a : p.anneau)
        ASSERT_EQ (a.load(), 0.0f);
}

TEST (Mesures, UneImpulsionArriveDansLAnneauAvecLaLatence)
{
    for (const double frequence : {44100.0, 48000.0, 96000.0})
    {
        auto p = aides::processeur (1, frequence);
        const int latence = p->getLatencySamples();
        traiter (*p, signaux::impulsion (512, 100, 0.8f));
        EXPECT_EQ (p->positionAnneau.load(), 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (p->anneau[(size_t)i].load(), i == 100 + latence ? 0.8f : 0.0f) << i;
    }
}

TEST (Mesures, PasDeDixMillisecondesAvecReport)
{
    // 480 samples a step at 48 kHz: a 512-sample block completes one and carries 32, so the
    // next step completes 448 samples later.
    auto p = aides::processeur (1, 48000.0);
    traiter (*p, signaux::bruit (512, 0.5f));
    EXPECT_EQ (p->positionHistorique.load(), 1);
    traiter (*p, signaux::bruit (447, 0.5f));
    EXPECT_EQ (p->positionHistorique.load(), 1);
    traiter (*p, signaux::bruit (1, 0.5f));
    EXPECT_EQ (p->positionHistorique.load(), 2);

    auto q = aides::processeur (1, 44100.0);
    traiter (*q, signaux::bruit (441 * 3, 0.5f));
    EXPECT_EQ (q->positionHistorique.load(), 3);
}

TEST (Mesures, LesHistoriquesSuiventLeSignal)
{
    // A loud sibilant band: the steps record its peak, its level and the reduction applied.
    auto p = aides::processeur (1, 48000.0);
    aides::regler (*p, "seuil", -30.0f);
    traiter (*p, signaux::bruitBande (7000.0, 14000.0, 48000.0, 4800, 0.2f, 3));
    ASSERT_EQ (p->positionHistorique.load(), 10);
    const float derniere = p->historiqueReduction[9].load();
    EXPECT_GT (derniere, 4.0f);
    EXPECT_LE (derniere, 8.0f);
    EXPECT_GT (p->historiqueEcart[9].load(), -3.0f);
    EXPECT_GT (p->historiqueEntree[9].load(), 0.3f);
    EXPECT_GT (p->creteReduction.load(), 4.0f);
    EXPECT_EQ (p->nbEchantillons.load(), 4800);
    EXPECT_GT (p->sommeEnergie.load(), 0.0);
    EXPECT_NEAR (p->sommeReduction.load() / 4800.0, 6.0, 2.5);
}

TEST (Mesures, UneEnergieNaNNeToucheAucunAccumulateur)
{
    auto p = aides::processeur (1, 48000.0);
    std::vector<float> entree (600, 0.25f), reduction (600, 3.0f), energie (600, 0.01f),
        ecart (600, -6.0f);
    energie[300] = std::numeric_limits<float>::quiet_NaN();

    VeloutaProcessor::TotauxBloc totaux;
    p->mesurer (entree.data(), reduction.data(), energie.data(), ecart.data(), 600, totaux);
    p->publier (totaux, 600);

    EXPECT_EQ (p->sommeReduction.load(), 0.0);
    EXPECT_EQ (p->sommeEnergie.load(), 0.0);
    EXPECT_EQ (p->creteReduction.load(), 0.0f);
    EXPECT_EQ (p->nbEchantillons.load(), 0);
    EXPECT_EQ (p->positionAnneau.load(), 600);
    EXPECT_EQ (p->positionHistorique.load(), 1);
    EXPECT_EQ (p->historiqueReduction[0].load(), 3.0f);
    EXPECT_EQ (p->historiqueEcart[0].load(), -6.0f);

    // The same block without the NaN is counted in full.
    energie[300] = 0.01f;
    VeloutaProcessor::TotauxBloc propres;
    p->mesurer (entree.data(), reduction.data(), energie.data(), ecart.data(), 600, propres);
    p->publier (propres, 600);
    EXPECT_EQ (p->nbEchantillons.load(), 600);
    EXPECT_DOUBLE_EQ (p->sommeReduction.load(), 1800.0);
    EXPECT_EQ (p->creteReduction.load(), 3.0f);
}

TEST (Mesures, UneEntreeNonFinieEstRangeeCommeZero)
{
    auto p = aides::processeur (1, 48000.0);
    auto x = signaux::sinus (500.0, 48000.0, 960, 0.5f);
    x[10] = std::numeric_limits<float>::quiet_NaN();
    x[11] = std::numeric_limits<float>::infinity();
    x[500] = -std::numeric_limits<float>::infinity();
    traiter (*p, x);
    const int latence = p->getLatencySamples();
    for (const int i : {10, 11, 500})
        EXPECT_EQ (p->anneau[(size_t)(i + latence)].load(), 0.0f) << i;
    for (const auto& a : p->anneau)
        ASSERT_TRUE (std::isfinite (a.load()));
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE (std::isfinite (p->historiqueEntree[(size_t)k].load()));
}

TEST (Mesures, ContourneLesMesuresAvancentSansMarquerDActivite)
{
    auto p = aides::processeur (1, 48000.0);
    traiter (*p, signaux::bruit (960, 0.5f), true);
    EXPECT_EQ (p->derniereActiviteMs.load(), 0.0);
    EXPECT_EQ (p->creteEntree.load(), 0.0f);
    EXPECT_EQ (p->positionHistorique.load(), 2);
    EXPECT_EQ (p->nbEchantillons.load(), 960);
    EXPECT_GT (p->sommeEnergie.load(), 0.0);

    // Activity is stamped only above a peak of 0.001.
    traiter (*p, std::vector<float> (480, 0.001f));
    EXPECT_EQ (p->derniereActiviteMs.load(), 0.0);
    EXPECT_EQ (p->creteEntree.load(), 0.001f);
    const double avant = juce::Time::getMillisecondCounterHiRes();
    traiter (*p, std::vector<float> (480, 0.0011f));
    EXPECT_GE (p->derniereActiviteMs.load(), avant);
}

TEST (Mesures, LesCompteursRepartentSansCassure)
{
    auto p = aides::processeur (1, 48000.0);
    const int debutAnneau = 0x3FFFFFFF - 9;
    p->positionAnneau = debutAnneau;
    p->positionHistorique = std::numeric_limits<int>::max() - 1;
    traiter (*p, std::vector<float> (1440, 0.0f));

    EXPECT_EQ (p->positionAnneau.load(), (debutAnneau + 1440) & 0x3FFFFFFF);
    // INT_MAX - 1 (slot 1022), INT_MAX (slot 1023), then 1024 (slot 0): the slots run on.
    EXPECT_EQ (p->positionHistorique.load(), 1025);

    // Ring slots follow the wrapped counter: an impulse lands where the masked count says.
    auto q = aides::processeur (1, 48000.0);
    q->positionAnneau = 0x3FFFFFFF - 4;
    traiter (*q, signaux::impulsion (100, 0, 1.0f));
    const int attendu = (0x3FFFFFFF - 4 + q->getLatencySamples()) & 0x3FFFFFFF;
    EXPECT_EQ (q->anneau[(size_t)(attendu & 8191)].load(), 1.0f);
}

TEST (Mesures, CollecteConcurrenteSansPerteNiDoublon)
{
    // The feed's exchange-and-reset races the audio thread's additions: whatever it takes plus
    // what remains must equal what was processed.
    // This test plays the feed's part itself, so the processor's own feed must not take a share.
    auto p = aides::processeur (2, 48000.0, 2048);
    p->filMesures->stopThread (2000);
    aides::regler (*p, "seuil", -35.0f);
    const auto source = signaux::bruitBande (5000.0, 15000.0, 48000.0, 48000, 0.2f, 11);

    // Blocks of random sizes, reproducible, so a second processor can be fed the same.
    auto alimenter = [&source] (VeloutaProcessor& cible)
    {
        std::mt19937 gen (5);
        std::uniform_int_distribution<int> taille (1, 2048);
        juce::AudioBuffer<float> b (2, 2048);
        juce::MidiBuffer midi;
        int64_t total = 0;
        int position = 0;
        for (int bloc = 0; bloc < 6000; ++bloc)
        {
            const int n = taille (gen);
            if (position + n > (int)source.size())
                position = 0;
            b.setSize (2, n, false, false, true);
            b.copyFrom (0, 0, source.data() + position, n);
            b.copyFrom (1, 0, source.data() + position, n);
            cible.processBlock (b, midi);
            position += n;
            total += n;
        }
        return total;
    };

    std::atomic<bool> fini {false};
    int64_t traites = 0;
    std::thread audio (
        [&]
        {
            traites = alimenter (*p);
            fini = true;
        });

    int64_t echantillons = 0;
    double reduction = 0.0, energie = 0.0;
    float creteReduction = 0.0f;
    int collectes = 0;
    while (!fini.load())
    {
        creteReduction = std::max (creteReduction, p->creteReduction.exchange (0.0f));
        reduction += p->sommeReduction.exchange (0.0);
        energie += p->sommeEnergie.exchange (0.0);
        echantillons += p->nbEchantillons.exchange (0);
        ++collectes;
        std::this_thread::yield();
    }
    audio.join();
    echantillons += p->nbEchantillons.exchange (0);
    reduction += p->sommeReduction.exchange (0.0);
    energie += p->sommeEnergie.exchange (0.0);

    EXPECT_GT (collectes, 10);
    EXPECT_EQ (echantillons, traites);
    EXPECT_GT (creteReduction, 1.0f);

    // The same audio without concurrent collection gives the same sums (to rounding).
    auto temoin = aides::processeur (2, 48000.0, 2048);
    temoin->filMesures->stopThread (2000);
    aides::regler (*temoin, "seuil", -35.0f);
    alimenter (*temoin);
    EXPECT_EQ (temoin->nbEchantillons.load(), traites);
    EXPECT_NEAR (reduction, temoin->sommeReduction.load(), 1.0e-9 * temoin->sommeReduction.load());
    EXPECT_NEAR (energie, temoin->sommeEnergie.load(), 1.0e-9 * temoin->sommeEnergie.load());
}
