// The automatic setting's computation on six seconds of a real voice, stereo at 48 kHz: the
// spectral pass alone, one engine run over the passage, and the whole search (fifteen runs when
// the threshold lands between -50 and 0 dB).

#include "engine/Analyse.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

namespace
{
constexpr double fe = 48000.0;

// The demo voice's first six seconds, the same on both channels.
const juce::AudioBuffer<float>& passage()
{
    static const juce::AudioBuffer<float> b = []
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> lecteur (
            formats.createReaderFor (juce::File (VELOUTA_VOIX_DEMO)));
        juce::AudioBuffer<float> x (2, (int)(6 * fe));
        x.clear();
        if (lecteur != nullptr)
            lecteur->read (&x, 0, x.getNumSamples(), 0, true, true);
        if (lecteur != nullptr && lecteur->numChannels == 1)
            x.copyFrom (1, 0, x, 0, 0, x.getNumSamples());
        return x;
    }();
    return b;
}

void analyserS (benchmark::State& etat)
{
    const auto& x = passage();
    int trames = 0;
    for (auto _ : etat)
    {
        const auto a = velouta::analyserS (x, fe);
        trames = a.nbTrames;
        benchmark::DoNotOptimize (a.crete);
    }
    etat.counters["trames_sibilantes"] = trames;
}

void reductionsParFenetre (benchmark::State& etat)
{
    const auto& x = passage();
    velouta::Reglages r;
    r.seuil = -25.0f;
    r.frequence = 4620.0f;
    for (auto _ : etat)
    {
        const auto red = velouta::reductionsParFenetre (x, fe, r);
        benchmark::DoNotOptimize (red.data());
    }
    etat.SetItemsProcessed (etat.iterations() * x.getNumSamples());
}

void calculerAuto (benchmark::State& etat)
{
    const auto& x = passage();
    juce::String message;
    for (auto _ : etat)
    {
        const auto r = velouta::calculerAuto (x, fe);
        message = r.message.isNotEmpty() ? r.message : r.erreur;
        benchmark::DoNotOptimize (message);
    }
    etat.SetLabel (message.toStdString());
}
} // namespace

BENCHMARK (analyserS)->Unit (benchmark::kMillisecond);
BENCHMARK (reductionsParFenetre)->Unit (benchmark::kMillisecond);
BENCHMARK (calculerAuto)->Unit (benchmark::kMillisecond)->Iterations (5);

BENCHMARK_MAIN();
