#pragma once

// Where the window's pieces stand, for a window this wide. resized() computes it once and places
// the widgets by it, paint() draws the panel's grooves and the subtitle by it: a knob and the
// groove beside it come from the same figures, so moving one moves the other.

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace velouta
{

struct PlanFenetre
{
    juce::Rectangle<int> entete, ecran, reglages, message;
    juce::Rectangle<int> boutonAuto;
    juce::Rectangle<int> seuil;
    // Frequency, Range, Output and Mix, left to right.
    std::array<juce::Rectangle<int>, 4> petits;
    juce::Rectangle<int> selecteur, interrupteur;
    // The panel's grooves: between the threshold knob and the rest, and between the small knobs
    // and the two switches. Empty when the panel is too small to hold them.
    juce::Rectangle<int> sillonVertical, sillonHorizontal;
    // Where the header's subtitle starts, past the wordmark.
    int xSousTitre = 0;
};

inline PlanFenetre planPour (int largeur, int marge)
{
    // The panel's inner margin: the threshold knob stands this far from its left edge, the
    // vertical groove this far from the small knobs, the horizontal one ends this far from the
    // right edge.
    constexpr int retrait = 24;
    constexpr int largeurLogo = 143;
    constexpr juce::Point<int> taillePetit {156, 128};
    constexpr int xPetits = 300;
    constexpr int yPetits = 14;
    constexpr int yCommutateurs = 170;
    constexpr int hauteurCommutateurs = 72;

    PlanFenetre p;
    p.entete = {marge, 12, largeur - 2 * marge, 36};
    p.ecran = {marge, 56, largeur - 2 * marge, 236};
    p.reglages = {marge, 302, largeur - 2 * marge, 252};
    p.message = {22, 560, largeur - 44, 18};
    p.xSousTitre = p.entete.getX() + largeurLogo;
    p.boutonAuto = juce::Rectangle<int> (196, 32)
                       .withCentre (p.entete.getCentre())
                       .withRightX (p.entete.getRight());

    const auto Z = p.reglages.getPosition();
    p.seuil = juce::Rectangle<int> (retrait, 10, 226, 236) + Z;
    for (size_t i = 0; i < p.petits.size(); ++i)
        p.petits[i] = juce::Rectangle<int> (
                          xPetits + (int)i * taillePetit.x, yPetits, taillePetit.x, taillePetit.y) +
                      Z;
    p.selecteur = juce::Rectangle<int> (356, yCommutateurs, 300, hauteurCommutateurs) + Z;
    p.interrupteur = juce::Rectangle<int> (700, yCommutateurs, 164, hauteurCommutateurs) + Z;

    const auto& R = p.reglages;
    p.sillonVertical = {
        R.getX() + xPetits - retrait, R.getY() + 20, 1, std::max (0, R.getHeight() - 40)};
    // Midway between the small knobs' bottom and the switches' top.
    const int ySillon = (yPetits + taillePetit.y + yCommutateurs) / 2;
    p.sillonHorizontal = {
        R.getX() + xPetits, R.getY() + ySillon, std::max (0, R.getWidth() - xPetits - retrait), 1};
    return p;
}

} // namespace velouta
