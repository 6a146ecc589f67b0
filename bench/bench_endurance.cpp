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

struct Chronos
{
    double pireMs = 0.0;
    double pireCpuMs = 0.0;
    double totalMs = 0.0;
};

// The audio thread's session: the voice with its pauses, and a full minute of silence in the
// middle. `fait` counts the blocks done, for the message thread.
Chronos
jouerSession (VeloutaProcessor& p, const juce::AudioBuffer<float>& source, std::atomic<long>& fait)
{
    Chronos chronos;
    juce::AudioBuffer<float> buffer (2, bloc);
    juce::MidiBuffer midi;
    int position = 0;
    for (long k = 0; k < blocsSession; ++k)
    {
        const bool muet = k >= blocsSession / 2 && k < blocsSession / 2 + (long)(60.0 * fe) / bloc;
        if (muet)
            buffer.clear();
        else
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, source, c, position, bloc);
        position = (position + bloc) % (source.getNumSamples() - bloc);
        const auto debut = std::chrono::steady_clock::now();
        const double debutCpu = tempsCpuFilMs();
        p.processBlock (buffer, midi);
        const double ms =
            std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - debut)
                .count();
        chronos.pireMs = std::max (chronos.pireMs, ms);
        chronos.pireCpuMs = std::max (chronos.pireCpuMs, tempsCpuFilMs() - debutCpu);
        chronos.totalMs += ms;
        fait.store (k + 1, std::memory_order_relaxed);
    }
    return chronos;
}

// The host's automation until the audio thread is done: one gesture per turn of the message
// loop. Returns how many changes it made.
long automatiser (VeloutaProcessor& p, const std::atomic<long>& fait)
{
    juce::Random hasard (11);
    long changements = 0;
    auto& parametres = p.getParameters();
    while (fait.load() < blocsSession)
    {
        tourner (1);
        auto* q = parametres[hasard.nextInt (parametres.size())];
        q->beginChangeGesture();
        q->setValueNotifyingHost (hasard.nextFloat());
        q->endChangeGesture();
        ++changements;
    }
    return changements;
}

struct Memoire
{
    double ko = 0.0;
    double picKo = 0.0;
};

Memoire memoire()
{
    return {memoireKo ("VmRSS"), memoireKo ("VmHWM")};
}

void rapporter (benchmark::State& etat,
                const Memoire& avant,
                const Memoire& apres,
                const Chronos& chronos,
                long changements)
{
    const double budgetMs = 1000.0 * bloc / fe;
    etat.counters["memoire_avant_Mo"] = avant.ko / 1024.0;
    etat.counters["memoire_apres_Mo"] = apres.ko / 1024.0;
    etat.counters["pic_avant_Mo"] = avant.picKo / 1024.0;
    etat.counters["pic_apres_Mo"] = apres.picKo / 1024.0;
    etat.counters["pire_bloc_ms"] = chronos.pireMs;
    etat.counters["pire_bloc_cpu_ms"] = chronos.pireCpuMs;
    etat.counters["pire_cpu_sur_budget"] = chronos.pireCpuMs / budgetMs;
    etat.counters["budget_bloc_ms"] = budgetMs;
    etat.counters["pire_sur_budget"] = chronos.pireMs / budgetMs;
    etat.counters["moyenne_bloc_us"] = 1000.0 * chronos.totalMs / (double)blocsSession;
    etat.counters["changements_parametres"] = (double)changements;
}

void session (benchmark::State& etat)
{
    for (auto _ : etat)
    {
        auto p = std::make_unique<VeloutaProcessor>();
        p->prepareToPlay (fe, bloc);
        std::unique_ptr<juce::AudioProcessorEditor> editeur (p->createEditorIfNeeded());
        const auto source = voixDemo();

        // A first minute warms every cache and allocation the session will ever need.
        tourner (200);
        const auto avant = memoire();

        std::atomic<long> fait {0};
        Chronos chronos;
        std::thread fil ([&] { chronos = jouerSession (*p, source, fait); });
        const long changements = automatiser (*p, fait);
        fil.join();
        tourner (200);
        rapporter (etat, avant, memoire(), chronos, changements);

        p->editorBeingDeleted (editeur.get());
        editeur.reset();
        p.reset();
    }
}
} // namespace

BENCHMARK (silence)->Name ("endurance/bloc_64_silence")->Unit (benchmark::kMicrosecond);
BENCHMARK (voix)->Name ("endurance/bloc_64_voix")->Unit (benchmark::kMicrosecond);
BENCHMARK (session)->Name ("endurance/session_10_min")->Iterations (1)->Unit (benchmark::kSecond);
