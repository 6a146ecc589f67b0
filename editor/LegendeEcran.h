#pragma once

// The live screen's words: the legend and the reduction readout on its header line, and the
// bubbles over the spectrum (Listen's reminder, the invitation to play a voice).

#include <juce_gui_basics/juce_gui_basics.h>

namespace velouta
{

void dessinerLegende (juce::Graphics& g, const juce::Component& ecran);

// The reduction R shown, in dB.
void dessinerLecture (juce::Graphics& g, const juce::Component& ecran, float R);

// Over the spectrum's zone Z: Listen's reminder while ecoute, the invitation unless actif.
void dessinerBulles (juce::Graphics& g, juce::Rectangle<float> Z, bool ecoute, bool actif);

} // namespace velouta
