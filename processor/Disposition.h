#pragma once

// The host's view of the parameter table: the layout the processor's parameter tree is built
// from, with the value texts hosts show.

#include "Parametres.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velouta
{

// The value's text, without the unit (the host or the caller appends it).
juce::String texteValeur (TexteValeur sorte, float valeur);

// The parameter's range as the host and the widgets see it, its curve included.
juce::NormalisableRange<float> plageDe (const Parametre& p);

juce::AudioProcessorValueTreeState::ParameterLayout
creerDisposition (const Table& table = PARAMETRES);

} // namespace velouta
