// The processor's audio path: layouts, latency, chunking, bypass alignment and the guards
// around odd blocks.

#include "Aides.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// The size comes from the first channel, so the list must hold at least one channel and none may
// be longer than the first.
juce::AudioBuffer<float> tampon (const std::vector<std::vector<float>>& canaux)
{
    juce::AudioBuffer<float> b ((int)canaux.size(), (int)canaux[0].size());
    for (int c = 0; c < (int)canaux.size(); ++c)
        b.copyFrom (c, 0, canaux[(size_t)c].data(), (int)canaux[(size_t)c].size());
    return b;
}

// Runs the buffer through the processor in place, in consecutive blocks of bloc samples, as a host
// would. bloc must be positive, or the loop would never advance.
void traiterEnBlocs (VeloutaProcessor& p,
                     juce::AudioBuffer<float>& b,
                     int bloc,
                     bool contourne = false)
{
    juce::MidiBuffer midi;
    for (int d = 0; d < b.getNumSamples(); d += bloc)
    {
        // The view points into b's own memory, so each result lands there without a copy. The last
        // block shrinks to what is left: 1000 samples in blocks of 441 give 441, 441 and 118.
        juce::AudioBuffer<float> vue (b.getArrayOfWritePointers(),
                                      b.getNumChannels(),
                                      d,
                                      std::min (bloc, b.getNumSamples() - d));
        if (contourne)
            p.processBlockBypassed (vue, midi);
        else
            p.processBlock (vue, midi);
    }
}
} // namespace

TEST (Processeur, LatenceAnnonceeSelonLaFrequence)
{
    // The expected figures are 1.5 ms rounded to the nearest sample: 44100 gives 66.15, so 66, and
    // 176400 gives 264.6, so 265. A zero or negative rate gives the 48 kHz figure.
    const std::pair<double, int> cas[] = {{22050.0, 33},
                                          {44100.0, 66},
                                          {48000.0, 72},
                                          {96000.0, 144},
                                          {176400.0, 265},
                                          {0.0, 72},
                                          {-1.0, 72}};
    // One processor is prepared again for each rate, so the latency has to be recomputed each
    // time. The 72 expected at rate zero cannot be left over from the preceding 265.
    VeloutaProcessor p;
    for (const auto& [frequence, attendue] : cas)
    {
        p.prepareToPlay (frequence, 512);
        EXPECT_EQ (p.getLatencySamples(), attendue) << frequence;
    }
}

TEST (Processeur, DispositionsDeBus)
{
    using J = juce::AudioChannelSet;
    struct Cas
    {
        J entree, sortie;
        bool accepte;
    };
    // Equal input and output are not enough: 5.1, LCR and disabled pairs match on both sides and
    // are still refused.
    const Cas cas[] = {
        {J::mono(), J::mono(), true},
        {J::stereo(), J::stereo(), true},
        {J::mono(), J::stereo(), false},
        {J::stereo(), J::mono(), false},
        {J::disabled(), J::disabled(), false},
        {J::create5point1(), J::create5point1(), false},
        {J::createLCR(), J::createLCR(), false},
        {J::disabled(), J::stereo(), false},
    };
    VeloutaProcessor p;
    for (const auto& c : cas)
    {
        // The layout is only queried, not applied, so the processor still has its default stereo
        // buses for the checks after the loop.
        juce::AudioProcessor::BusesLayout d;
        d.inputBuses.add (c.entree);
        d.outputBuses.add (c.sortie);
        EXPECT_EQ (p.checkBusesLayoutSupported (d), c.accepte)
            << c.entree.getDescription() << " -> " << c.sortie.getDescription();
    }

    EXPECT_EQ (p.getBus (true, 0)->getName(), "Entree");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Sortie");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    auto mono = aides::processeur (1, 48000.0);
    EXPECT_EQ (mono->nbCanaux(), 1);
}

TEST (Processeur, CanauxEnTropEffacesBlocsVidesIntouches)
{
    auto p = aides::processeur (2, 48000.0);
    juce::MidiBuffer midi;

    // More buffer channels than the layout: the extra ones come back silent.
    juce::AudioBuffer<float> large (4, 256);
    // Every channel starts with noise, so silence in channels 2 and 3 can only come from the
    // processor clearing them.
    for (int c = 0; c < 4; ++c)
        large.copyFrom (c, 0, signaux::bruit (256, 0.5f, (uint32_t)c + 1).data(), 256);
    p->processBlock (large, midi);
    EXPECT_EQ (large.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (large.getMagnitude (3, 0, 256), 0.0f);
    // 256 samples outlast the 72 of latency at 48 kHz, so delayed input has reached the output by
    // the end of the block.
    EXPECT_GT (large.getMagnitude (0, 0, 256), 0.0f);

    // Too few channels, or no samples: nothing processed, nothing measured.
    const int avant = p->mesures().positionAnneau();
    const auto avantEchantillons = p->mesures().lire().nbEchantillons;
    juce::AudioBuffer<float> etroit (1, 128);
    etroit.copyFrom (0, 0, signaux::bruit (128, 0.5f, 7).data(), 128);
    const juce::AudioBuffer<float> copie (etroit);
    p->processBlock (etroit, midi);
    p->processBlockBypassed (etroit, midi);
    juce::AudioBuffer<float> vide (2, 0);
    p->processBlock (vide, midi);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (etroit.getSample (0, i), copie.getSample (0, i));
    EXPECT_EQ (p->mesures().positionAnneau(), avant);
    EXPECT_EQ (p->mesures().lire().nbEchantillons, avantEchantillons);
}

TEST (Processeur, UnGrandBlocEstTraiteParMorceauxSansCouture)
{
    // A 3000-sample block runs in 1024 + 1024 + 952 chunks; the engine is continuous across
    // chunks, so the result equals one engine pass over the whole block.
    auto p = aides::processeur (2, 48000.0, 3000);
    aides::suivreLesMesures (*p);
    aides::regler (*p, "seuil", -35.0f);
    // One tone sits below the default 6 kHz frequency and one above it, which with the lowered
    // threshold gives the engine something to reduce.
    const auto voix = signaux::somme (signaux::quadrature (220.0, 48000.0, 3000, 0.3f),
                                      signaux::quadrature (7500.0, 48000.0, 3000, 0.2f));
    auto b = tampon ({voix.gauche, voix.droite});
    juce::MidiBuffer midi;
    p->processBlock (b, midi);

    velouta::Moteur m;
    m.preparer (48000.0, 3000, 2);
    // The engine works in place, so the reference pass runs on its own copy of the input.
    auto attendu = voix;
    float* canaux[2] = {attendu.gauche.data(), attendu.droite.data()};
    velouta::Reglages r;
    r.seuil = -35.0f;
    m.traiter (canaux, 2, 3000, r, nullptr, nullptr, nullptr);

    for (int i = 0; i < 3000; ++i)
    {
        // Exact equality, with no tolerance: any state lost or restarted at sample 1024 or 2048
        // would show here.
        ASSERT_EQ (b.getSample (0, i), attendu.gauche[(size_t)i]) << i;
        ASSERT_EQ (b.getSample (1, i), attendu.droite[(size_t)i]) << i;
    }
    // Shows that the engine really was reducing, so the equality above does not merely compare two
    // untouched signals.
    EXPECT_GT (m.reductionActuelle(), 1.0);
    EXPECT_EQ (p->mesures().positionAnneau(), 3000);
    EXPECT_EQ (p->mesures().lire().nbEchantillons, 3000);
}

TEST (Processeur, ContourneDonneLEntreeRetardee)
{
    for (const int canaux : {1, 2})
    {
        auto p = aides::processeur (canaux, 44100.0);
        // Gain, listen and a low threshold all alter the processed sound, so any of them leaking
        // into the bypassed output breaks the equality below.
        aides::regler (*p, "sortie", 6.0f);
        aides::regler (*p, "ecoute", 1.0f);
        aides::regler (*p, "seuil", -45.0f);
        const int n = 44100;
        std::vector<std::vector<float>> entree;
        for (int c = 0; c < canaux; ++c)
            entree.push_back (
                signaux::bruitBande (200.0, 15000.0, 44100.0, n, 0.2f, (uint32_t)c + 5));
        auto b = tampon (entree);

        // Processed for a while, then bypassed: once the glides and the release have settled,
        // the output is exactly the input, late by the reported latency.
        juce::AudioBuffer<float> premier (b.getArrayOfWritePointers(), canaux, 0, 8820);
        traiterEnBlocs (*p, premier, 441);
        juce::AudioBuffer<float> suite (b.getArrayOfWritePointers(), canaux, 8820, n - 8820);
        traiterEnBlocs (*p, suite, 441, true);

        const int latence = p->getLatencySamples();
        ASSERT_EQ (latence, 66);
        for (int c = 0; c < canaux; ++c)
            for (int i = 22050; i < n; ++i)
                ASSERT_EQ (b.getSample (c, i), entree[(size_t)c][(size_t)(i - latence)])
                    << c << " " << i;
    }
}

TEST (Processeur, BlocsAvantLaPremierePreparation)
{
    // An unprepared engine passes audio untouched and publishes the neutral values.
    VeloutaProcessor p;
    aides::suivreLesMesures (p);
    auto b = tampon ({signaux::bruit (1500, 0.5f, 1), signaux::bruit (1500, 0.5f, 2)});
    const juce::AudioBuffer<float> copie (b);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ (b.getSample (1, i), copie.getSample (1, i));
    EXPECT_EQ (p.mesures().positionHistorique(), 3);
    for (int k = 0; k < 3; ++k)
    {
        const auto pas = p.mesures().pas (k);
        EXPECT_EQ (pas.ecart, -100.0f);
        EXPECT_EQ (pas.reduction, 0.0f);
        // The input level is still measured although the engine is not prepared; only the gain
        // figures stay neutral.
        EXPECT_GT (pas.entree, 0.0f);
    }
    const auto totaux = p.mesures().lire();
    EXPECT_EQ (totaux.sommeReduction, 0.0);
    EXPECT_EQ (totaux.sommeEnergie, 0.0);
    EXPECT_EQ (totaux.nbEchantillons, 1500);
}

TEST (Processeur, DetruitHorsDuFilDesMessagesQuandCeluiCiEstLibre)
{
    // LV2 hosts delete the plug-in from their own thread. Its timers run on the message thread,
    // so the destruction must wait until that thread is between two messages: here, until a
    // message that keeps it busy for a while has ended.
    auto p = std::make_unique<VeloutaProcessor>();
    std::atomic<bool> occupe {false}, libere {false}, detruit {false}, tropTot {false};
    // This only queues the message. It runs on the test's own thread, inside the dispatch loop
    // further down.
    juce::MessageManager::callAsync (
        [&]
        {
            occupe.store (true);
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            libere.store (true);
        });
    std::thread hote (
        [&]
        {
            // Destruction must start while the message is running. If it came earlier, libere
            // would still be false and the test would fail for the wrong reason.
            while (!occupe.load())
                std::this_thread::yield();
            p.reset();
            // Read as soon as the destructor returns: libere still false means that it did not
            // wait for the message to end.
            tropTot.store (!libere.load());
            detruit.store (true);
        });
    // This thread has to keep dispatching, since the message runs here and the destructor waits on
    // it. Joining straight away would leave both threads waiting for each other.
    while (!detruit.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    hote.join();
    EXPECT_FALSE (tropTot.load());
}
