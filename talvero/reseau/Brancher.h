#pragma once

// Connects a link member to a plug-in's parameters: the list the analyser is kept told of, and
// the analyser's changes, applied as a user's would be (one host-visible gesture each).

#include "Membre.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace talvero::reseau
{

void brancher (Membre& membre, juce::AudioProcessorValueTreeState& parametres);

} // namespace talvero::reseau
