// The editor's refresh and painting with the display alive: one timer tick that finds new audio
// (the 4096-point analysis and everything else the tick does), the display analysis alone, and a
// full-window paint at scale 1 and 2.

#include "Signal.h"
#include "editor/Ecran.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double fe = 48000.0;
constexpr int tailleBloc = 512;

// A processor that has heard three seconds of sibilant voice, with its editor open.
struct Banc
{
    Banc()
    {
        processeur.setRateAndBufferSizeDetails (fe, tailleBloc);
        processeur.prepareToPlay (fe, tailleBloc);
        const auto voix = banc::voixSibilante (3 * (int)fe, fe);
        juce::AudioBuffer<float> bloc (2, tailleBloc);
        juce::MidiBuffer midi;
        for (size_t debut = 0; debut + tailleBloc <= voix[0].size(); debut += tailleBloc)
        {
            for (int c = 0; c < 2; ++c)
                bloc.copyFrom (c, 0, voix[(size_t)c].data() + debut, tailleBloc);
            processeur.processBlock (bloc, midi);
        }
        editeur.reset (dynamic_cast<VeloutaEditor*> (processeur.createEditorIfNeeded()));
        for (int i = 0; i < 5; ++i)
            editeur->timerCallback();
    }

    ~Banc()
    {
        processeur.editorBeingDeleted (editeur.get());
        editeur.reset();
    }

    // Moves the ring on by one block, as the audio thread does between ticks.
    void nouveauSon()
    {
        auto& m = processeur.mesures();
        m.reprendre (m.positionAnneau() + tailleBloc, m.positionHistorique());
    }

    VeloutaProcessor processeur;
    std::unique_ptr<VeloutaEditor> editeur;
};

Banc& leBanc()
{
    static Banc banc;
    return banc;
}

void ticAvecSon (benchmark::State& etat)
{
    auto& b = leBanc();
    for (auto _ : etat)
    {
        b.nouveauSon();
        b.editeur->timerCallback();
    }
}
BENCHMARK (ticAvecSon)->Unit (benchmark::kMicrosecond);

void analyseSeule (benchmark::State& etat)
{
    auto& b = leBanc();
    for (auto _ : etat)
    {
        b.nouveauSon();
        benchmark::DoNotOptimize (b.editeur->ecran->majAffichage());
    }
}
BENCHMARK (analyseSeule)->Unit (benchmark::kMicrosecond);

void dessinFenetre (benchmark::State& etat)
{
    auto& b = leBanc();
    const auto echelle = (float)etat.range (0);
    auto& e = *b.editeur;
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((float)e.getWidth() * echelle),
                       juce::roundToInt ((float)e.getHeight() * echelle),
                       true);
    for (auto _ : etat)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (echelle));
        e.paintEntireComponent (g, true);
    }
}
BENCHMARK (dessinFenetre)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// Two pieces of the window at scale 1, to see where a slow paint goes: the editor's own drawing
// (background, header, panel, strip) and the display.
void dessinEditeurSeul (benchmark::State& etat)
{
    auto& e = *leBanc().editeur;
    juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
    for (auto _ : etat)
    {
        juce::Graphics g (image);
        e.paint (g);
    }
}
BENCHMARK (dessinEditeurSeul)->Unit (benchmark::kMillisecond);

void dessinEcran (benchmark::State& etat)
{
    auto& ecran = *leBanc().editeur->ecran;
    juce::Image image (juce::Image::ARGB, ecran.getWidth(), ecran.getHeight(), true);
    for (auto _ : etat)
    {
        juce::Graphics g (image);
        ecran.paint (g);
    }
}
BENCHMARK (dessinEcran)->Unit (benchmark::kMillisecond);
} // namespace
