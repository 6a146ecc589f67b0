#pragma once

// The Listen switch and the Split/Wide selector: small controls that draw themselves and speak
// to their parameter through an attachment (Attaches.h), so host automation and the window stay
// in step.

#include "Attaches.h"
#include "PluginEditor.h"

class VeloutaEditor::Interrupteur : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Interrupteur (juce::RangedAudioParameter& parametre);

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

    AttacheParametre attache;
    bool allume = false;
    bool survol = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Interrupteur)
};

class VeloutaEditor::Selecteur : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Selecteur (juce::RangedAudioParameter& parametre);

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The segment whose box holds the point: 0 SPLIT, 1 WIDE, -1 none.
    int segmentA (juce::Point<float> point) const;

    // Kept so that pressing the segment already chosen still reaches the host as a gesture:
    // the attachment skips values equal to the current one.
    juce::RangedAudioParameter& parametre;
    AttacheParametre attache;
    int choix = 0;
    int survol = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selecteur)
};
