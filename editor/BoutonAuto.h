#pragma once

// The header button that drives the automatic setting: its caption follows the controller
// (idle, countdown while listening, computing, undo), a lamp pulses while it works and a thin
// bar fills while it listens.

#include "PluginEditor.h"

#include <functional>

class VeloutaEditor::BoutonAuto : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit BoutonAuto (VeloutaProcessor& processeur);

    // Recomputes the caption and progress from the controller; repaints when they change, and
    // always while the lamp pulses.
    void majEtat();

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // The caption for a controller state, a captured sample count and the capture length.
    static juce::String legende (int etat, int position, int longueur);

    std::function<void()> quandChange;
    VeloutaProcessor& processeur;
    juce::String texte;
    int etatAffiche = 0;
    float progression = 0.0f;
    bool survol = false;

private:
    // The paint's layers, from the back; q is the lamp's pulse, 0 to 1, while it works.
    void peindreCorps (juce::Graphics& g, bool actif, float q);
    void peindreLampe (juce::Graphics& g, bool actif, float q);
    void peindreLegende (juce::Graphics& g);
    void peindreProgression (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoutonAuto)
};
