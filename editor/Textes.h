#pragma once

// Numbers the French way: decimal comma, the typographic minus, a space before the unit.

#include <juce_core/juce_core.h>

#include <functional>

namespace velouta
{

// Rounded half away from zero to `decimales`; "+" above zero, "−" (U+2212) below, no sign
// when the rounded value is zero.
juce::String signe (double valeur, int decimales);

// Below 1000: whole hertz ("850 Hz"); from 1000 up: kilohertz with one decimal ("6,5 kHz").
juce::String hertz (double hz);

using VersTexte = std::function<juce::String (double)>;

juce::String texteSeuil (double db);
juce::String texteFrequence (double hz);
juce::String textePlage (double db);
juce::String texteSortie (double db);
juce::String texteMix (double pourcent);

} // namespace velouta
