// Endurance of the processor over a long session, as a host would run it: ten minutes of 48 kHz
// stereo in 64-sample blocks on an audio thread, with every parameter automated continuously
// from the message thread and the editor open, its refresh timer running. Reports the memory
// before and after (it must not grow), the worst block against the block's real-time budget, and
// what one block costs in silence against voice (flushing must keep silence no dearer).

#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <time.h>

namespace
{
constexpr double fe = 48000.0;
constexpr int bloc = 64;
constexpr long blocsSession = (long)(600.0 * fe) / bloc;

juce::AudioBuffer<float> voixDemo()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats.createReaderFor (juce::File (VELOUTA_VOIX_DEMO)));
    juce::AudioBuffer<float> v (2, (int)lecteur->lengthInSamples);
    lecteur->read (&v, 0, v.getNumSamples(), 0, true, true);
    return v;
}

// A line of /proc/self/status in kilobytes: VmRSS now, VmHWM the peak so far.
double memoireKo (const std::string& cle)
{
    std::ifstream statut ("/proc/self/status");
    std::string ligne;
    while (std::getline (statut, ligne))
        if (ligne.rfind (cle + ":", 0) == 0)
            return std::stod (ligne.substr (cle.size() + 1));
    return -1.0;
}

// The audio thread's own processor time: on a loaded machine the wall-clock worst block
// includes the time the thread was not running at all.
double tempsCpuFilMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

void tourner (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// One block of silence or of voice through processBlock, the editor open; the state has run
// long enough on that material for the filters to hold what it leaves in them.
void blocUnique (benchmark::State& etat, bool voix)
{
    VeloutaProcessor p;
    p.prepareToPlay (fe, bloc);
    std::unique_ptr<juce::AudioProcessorEditor> editeur (p.createEditorIfNeeded());
    const auto source = voixDemo();
    juce::AudioBuffer<float> buffer (2, bloc);
    juce::MidiBuffer midi;
    int position = 0;
    auto suivant = [&]
    {
        if (voix)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, source, c, position, bloc);
            position = (position + bloc) % (source.getNumSamples() - bloc);
        }
        else
            buffer.clear();
        p.processBlock (buffer, midi);
    };
    // Ten seconds of the material first: a silence preceded by voice is what decays to denormals.
    if (!voix)
        for (int k = 0; k < (int)(10.0 * fe) / bloc; ++k)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, source, c, position, bloc);
            position = (position + bloc) % (source.getNumSamples() - bloc);
            p.processBlock (buffer, midi);
        }
    for (int k = 0; k < (int)(10.0 * fe) / bloc; ++k)
        suivant();

    for (auto _ : etat)
        suivant();
    etat.SetItemsProcessed (etat.iterations() * bloc);
    p.editorBeingDeleted (editeur.get());
}

void silence (benchmark::State& etat)
{
    blocUnique (etat, false);
}

void voix (benchmark::State& etat)
{
    blocUnique (etat, true);
}

void session (benchmark::State& etat)
{
    for (auto _ : etat)
    {
        auto p = std::make_unique<VeloutaProcessor>();
        p->prepareToPlay (fe, bloc);
        std::unique_ptr<juce::AudioProcessorEditor> editeur (p->createEditorIfNeeded());
        const auto source = voixDemo();

        // The voice with its pauses, and a full minute of silence in the middle.
        std::atomic<long> fait {0};
        double pireMs = 0.0, pireCpuMs = 0.0, totalMs = 0.0;
        auto audio = [&]
        {
            juce::AudioBuffer<float> buffer (2, bloc);
            juce::MidiBuffer midi;
            int position = 0;
            for (long k = 0; k < blocsSession; ++k)
            {
                const bool muet =
                    k >= blocsSession / 2 && k < blocsSession / 2 + (long)(60.0 * fe) / bloc;
                if (muet)
                    buffer.clear();
                else
                    for (int c = 0; c < 2; ++c)
                        buffer.copyFrom (c, 0, source, c, position, bloc);
                position = (position + bloc) % (source.getNumSamples() - bloc);
                const auto debut = std::chrono::steady_clock::now();
                const double debutCpu = tempsCpuFilMs();
                p->processBlock (buffer, midi);
                const double ms = std::chrono::duration<double, std::milli> (
                                      std::chrono::steady_clock::now() - debut)
                                      .count();
                pireMs = std::max (pireMs, ms);
                pireCpuMs = std::max (pireCpuMs, tempsCpuFilMs() - debutCpu);
                totalMs += ms;
                fait.store (k + 1, std::memory_order_relaxed);
            }
        };

        // A first minute warms every cache and allocation the session will ever need.
        tourner (200);
        const double avantKo = memoireKo ("VmRSS");
        const double picAvantKo = memoireKo ("VmHWM");

        std::thread fil (audio);
        juce::Random hasard (11);
        long changements = 0;
        auto& parametres = p->getParameters();
        while (fait.load() < blocsSession)
        {
            tourner (1);
            auto* q = parametres[hasard.nextInt (parametres.size())];
            q->beginChangeGesture();
            q->setValueNotifyingHost (hasard.nextFloat());
            q->endChangeGesture();
            ++changements;
        }
        fil.join();
        tourner (200);

        const double apresKo = memoireKo ("VmRSS");
        const double picApresKo = memoireKo ("VmHWM");
        const double budgetMs = 1000.0 * bloc / fe;
        etat.counters["memoire_avant_Mo"] = avantKo / 1024.0;
        etat.counters["memoire_apres_Mo"] = apresKo / 1024.0;
        etat.counters["pic_avant_Mo"] = picAvantKo / 1024.0;
        etat.counters["pic_apres_Mo"] = picApresKo / 1024.0;
        etat.counters["pire_bloc_ms"] = pireMs;
        etat.counters["pire_bloc_cpu_ms"] = pireCpuMs;
        etat.counters["pire_cpu_sur_budget"] = pireCpuMs / budgetMs;
        etat.counters["budget_bloc_ms"] = budgetMs;
        etat.counters["pire_sur_budget"] = pireMs / budgetMs;
        etat.counters["moyenne_bloc_us"] = 1000.0 * totalMs / (double)blocsSession;
        etat.counters["changements_parametres"] = (double)changements;

        p->editorBeingDeleted (editeur.get());
        editeur.reset();
        p.reset();
    }
}
} // namespace

BENCHMARK (silence)->Name ("endurance/bloc_64_silence")->Unit (benchmark::kMicrosecond);
BENCHMARK (voix)->Name ("endurance/bloc_64_voix")->Unit (benchmark::kMicrosecond);
BENCHMARK (session)->Name ("endurance/session_10_min")->Iterations (1)->Unit (benchmark::kSecond);
