#pragma once

// Where the live screen's three plots stand for a screen of this size, and their scales: the
// spectrum (log frequency, level), the sibilance history (its level against the voice) and the
// reduction lane under it. The views and the tests read positions from here only.

#include "AnalyseEcran.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace velouta
{

struct EchellesEcran
{
    // The history column runs from gaucheHistorique to margeHistorique short of the right edge,
    // one 10 ms step a pixel: at the window's width, the stored history must cover it.
    static constexpr int gaucheHistorique = 644;
    static constexpr int margeHistorique = 16;
    static constexpr int pasAffiches =
        VeloutaEditor::largeur - 2 * VeloutaEditor::marge - gaucheHistorique - margeHistorique;
    static_assert (Mesures::tailleHistorique >= pasAffiches);
    static constexpr int hauteurBande = 34;

    juce::Rectangle<float> zoneSpectre, zoneDroite, zoneEcart, zoneReduction;

    static EchellesEcran pour (float W, float H)
    {
        const float gauche = (float)gaucheHistorique;
        const float droite = std::max (0.0f, W - (float)(gaucheHistorique + margeHistorique));
        EchellesEcran e;
        e.zoneSpectre = {44.0f, 54.0f, (float)AnalyseEcran::colonnes, std::max (0.0f, H - 80.0f)};
        e.zoneDroite = {gauche, 54.0f, droite, std::max (0.0f, H - 80.0f)};
        e.zoneEcart = {gauche, 54.0f, droite, std::max (H - 132.0f, 0.0f)};
        e.zoneReduction = {
            gauche, 54.0f + e.zoneEcart.getHeight() + 18.0f, droite, (float)hauteurBande};
        return e;
    }

    float xFrequence (double f) const
    {
        constexpr float ln400 = 5.99146461f;
        return zoneSpectre.getX() + zoneSpectre.getWidth() * (float)std::log (f / 50.0) / ln400;
    }

    float yNiveau (float db) const
    {
        return zoneSpectre.getBottom() -
               zoneSpectre.getHeight() * juce::jlimit (0.0f, 1.0f, (db + 100.0f) / 90.0f);
    }

    float yEcart (float db) const
    {
        return zoneEcart.getBottom() -
               zoneEcart.getHeight() * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
    }
};

} // namespace velouta
