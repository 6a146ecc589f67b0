#pragma once

// The display area between the header and the controls. For now it shows its frame and the
// invitation to play a voice; the live spectrum and history take its place later.

#include "PluginEditor.h"

class VeloutaEditor::Ecran : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Ecran (VeloutaProcessor& processeur);

    void paint (juce::Graphics& g) override;

    VeloutaProcessor& processeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ecran)
};
