#pragma once

// What an automatic-setting computation hands back to the controller: either proposed values
// with a summary for the user, or the reason it could not propose anything.

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace talvero::autoreglage
{

// (parameter identifier, value in the parameter's own units), applied in this order.
using Valeurs = std::vector<std::pair<juce::String, float>>;

struct Resultat
{
    Valeurs valeurs;      // empty on failure
    juce::String message; // the summary shown on success; empty on failure
    juce::String erreur;  // the reason on failure; empty on success
};

} // namespace talvero::autoreglage
