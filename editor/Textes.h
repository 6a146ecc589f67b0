#pragma once

// Numbers the French way: decimal comma, the typographic minus, a space before the unit.

#include "../processor/Parametres.h"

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

// A knob's scale end: as short as the figure allows ("2k" for 2000 Hz, "20", "−12"), signed like
// the parameter's value text.
juce::String texteBorne (const Parametre& p, double valeur);

} // namespace velouta
