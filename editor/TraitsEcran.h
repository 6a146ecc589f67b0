#pragma once

// The strokes the live screen's views share: plot titles, level labels, grid lines, the texts set
// in a rounded box.

#include "Theme.h"

namespace velouta::traits
{

inline const juce::String moins = juce::String::fromUTF8 ("\xe2\x88\x92");

inline void
dessinerTitre (juce::Graphics& g, const juce::String& texte, juce::Rectangle<float> zone)
{
    g.setColour (paletteActuelle->titreEcran);
    g.setFont (police (9.0f, true).withExtraKerningFactor (espacement));
    g.drawText (texte, zone, juce::Justification::centredLeft, true);
}

// A level label beside a grid line at y, right-aligned against the plot's left edge x.
inline void dessinerGraduation (juce::Graphics& g, const juce::String& texte, float x, float y)
{
    g.setColour (paletteActuelle->legendeNiveau);
    g.drawText (texte,
                juce::Rectangle<float> (x - 40.0f, y - 7.0f, 34.0f, 13.0f),
                juce::Justification::centredRight,
                true);
}

inline void ligneHorizontale (juce::Graphics& g, float x, float y, float w, juce::Colour c)
{
    g.setColour (c);
    g.fillRect (juce::Rectangle<float> (x, y, w, 1.0f));
}

// How a text in a rounded box looks: its fill, its outline (none unless given), its ink.
struct Bulle
{
    juce::Colour fond, contour {}, encre;
    float rayon;
};

inline void dessinerBulle (juce::Graphics& g,
                           const juce::String& texte,
                           const juce::Font& police,
                           juce::Rectangle<float> boite,
                           const Bulle& b)
{
    g.setColour (b.fond);
    g.fillRoundedRectangle (boite, b.rayon);
    if (!b.contour.isTransparent())
    {
        g.setColour (b.contour);
        g.drawRoundedRectangle (boite.reduced (0.5f), b.rayon, 1.0f);
    }
    g.setColour (b.encre);
    g.setFont (police);
    g.drawText (texte, boite, juce::Justification::centred, true);
}

} // namespace velouta::traits
