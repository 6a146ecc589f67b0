#pragma once

// The Hann window, from the framework's table. The analysis's frames overlap by half and sum to
// a flat weight only with the periodic form (a symmetric window one point longer, its last point
// dropped); the display's single frame uses the symmetric one. Calcul is the precision the cosine
// is taken in: each caller keeps the one its numbers were made with.

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace velouta
{

enum class FormeHann
{
    symetrique,
    periodique
};

template <typename Calcul> std::vector<float> fenetreHann (int taille, FormeHann forme)
{
    const int points = forme == FormeHann::periodique ? taille + 1 : taille;
    std::vector<Calcul> table ((size_t)points);
    juce::dsp::WindowingFunction<Calcul>::fillWindowingTables (
        table.data(), table.size(), juce::dsp::WindowingFunction<Calcul>::hann, false);
    std::vector<float> fenetre ((size_t)taille);
    for (size_t i = 0; i < fenetre.size(); ++i)
        fenetre[i] = static_cast<float> (table[i]);
    return fenetre;
}

} // namespace velouta
