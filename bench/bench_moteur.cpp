// Throughput of the engine alone and of the whole processBlock, stereo at 48 kHz, in the three
// settings that cost differently: Split with the reduction active, Wide, and Listen.

#include "Signal.h"
#include "engine/Moteur.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double fe = 48000.0;
constexpr int bloc = 512;

// Cases 0 and 3 give the same settings, since only 1 selects Wide and only 2 turns Listen on; case
// 3 differs in the outputs moteur requests, not here.
velouta::Reglages reglagesPour (int cas)
{
    velouta::Reglages r;
    r.seuil = -30.0f;
    r.mode = cas == 1 ? 1 : 0;
    r.ecoute = cas == 2;
    return r;
}

// Case 3 is Split with the three per-sample outputs the processor asks for, the baseline
// against which processBlock's measurement step is weighed.
const char* nomDuCas (int cas)
{
    // The case indexes this table unchecked, so it must stay within 0 to 3, as the registered
    // arguments do.
    const char* noms[] = {"Split", "Wide", "Listen", "Split, trois sorties"};
    return noms[cas];
}

void moteur (benchmark::State& etat)
{
    const auto cas = (int)etat.range (0);
    etat.SetLabel (nomDuCas (cas));
    const auto source = banc::voixSibilante ((int)fe, fe);
    // The engine gets writable pointers into this copy; source stays intact to refill it.
    auto travail = source;
    velouta::Moteur m;
    m.preparer (fe, bloc, 2);
    const auto r = reglagesPour (cas);
    float reduction[bloc], energie[bloc], ecart[bloc];
    const bool troisSorties = cas == 3;
    int position = 0;
    for (auto _ : etat)
    {
        float* canaux[2] = {travail[0].data() + position, travail[1].data() + position};
        m.traiter (canaux,
                   2,
                   bloc,
                   r,
                   reduction,
                   troisSorties ? energie : nullptr,
                   troisSorties ? ecart : nullptr);
        benchmark::DoNotOptimize (reduction[bloc - 1]);
        position += bloc;
        // With 48000 samples and blocks of 512, the 93rd block starts at 47104; the next would end
        // at 48128, so the position returns to 0.
        if (position + bloc > (int)source[0].size())
        {
            position = 0;
            // A second pass must start from the original voice, not from what the engine left in
            // the buffer. This copy falls inside the timed loop, once every 93 blocks.
            travail = source;
        }
    }
    // An item is one stereo frame, so the rate doesn't count the two channels separately.
    etat.SetItemsProcessed (etat.iterations() * bloc);
    etat.counters["reduction_dB"] = m.reductionActuelle();
}

void processBlock (benchmark::State& etat)
{
    const auto cas = (int)etat.range (0);
    etat.SetLabel (nomDuCas (cas));
    const auto source = banc::voixSibilante ((int)fe, fe);
    VeloutaProcessor p;
    p.setRateAndBufferSizeDetails (fe, bloc);
    p.prepareToPlay (fe, bloc);
    const auto r = reglagesPour (cas);
    auto regler = [&p] (const char* id, float v)
    {
        // setValueNotifyingHost takes a normalised value, so the setting is first mapped from its
        // own range to 0..1.
        p.parametres().getParameter (id)->setValueNotifyingHost (
            p.parametres().getParameterRange (id).convertTo0to1 (v));
    };
    // IDS and valeur share one index order; every parameter is set, including those reglagesPour
    // leaves at default.
    for (std::size_t i = 0; i < velouta::nbParametres; ++i)
        regler (velouta::IDS[i], velouta::valeur (r, i));

    juce::AudioBuffer<float> b (2, bloc);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : etat)
    {
        // The block is refilled from source each time, so the copy is timed too and no restore is
        // needed on wrapping.
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, source[(size_t)c].data() + position, bloc);
        p.processBlock (b, midi);
        benchmark::DoNotOptimize (b.getReadPointer (0)[0]);
        // Looks one block ahead: from 47104, 47104 + 1024 exceeds 48000, so the next block starts
        // at 0.
        position = position + 2 * bloc > (int)source[0].size() ? 0 : position + bloc;
    }
    etat.SetItemsProcessed (etat.iterations() * bloc);
}
} // namespace

BENCHMARK (moteur)->Arg (0)->Arg (1)->Arg (2)->Arg (3);
// Case 3 is left out because its settings would repeat case 0.
BENCHMARK (processBlock)->Arg (0)->Arg (1)->Arg (2);

BENCHMARK_MAIN();
