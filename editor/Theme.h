#pragma once

// The editor's look in one place: the two palettes, the palette in force, the fixed turquoises,
// the two fonts and the look-and-feel that keeps the framework from drawing our knobs.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velouta
{

struct Palette
{
    juce::Colour surface;
    juce::Colour cadre;
    juce::Colour contour;
    juce::Colour surfaceSurvol;
    juce::Colour texte;
    juce::Colour texteSecondaire;
    juce::Colour texteDiscret;
    juce::Colour legendeNiveau;
    juce::Colour legendeFrequence;
    juce::Colour titreEcran;
    juce::Colour graduation;
    juce::Colour attention;
    juce::Colour panneauHaut;
    juce::Colour panneauBas;
    juce::Colour ombre;
    juce::Colour reflet;
    juce::Colour ecranHaut;
    juce::Colour ecranBas;
    juce::Colour grille;
    juce::Colour grilleForte;
    juce::Colour voix;
    juce::Colour piste;
    juce::Colour texteEcran;
    juce::Colour accent;
    juce::Colour accentNeutre;
    juce::Colour texteActif;
    juce::Colour bulle;
    juce::Colour voyant;
    juce::Colour voyantVif;
    juce::Colour voyantEteint;
    juce::Colour logoTexte;
    juce::Colour logoDebut;
    juce::Colour logoFin;
};

extern const Palette SOMBRE;
extern const Palette CLAIR;

// The palette every widget paints with. Starts on SOMBRE; the first editor moves it to CLAIR
// for good. Message thread only, shared by every editor of the process.
extern const Palette* paletteActuelle;

// Brand colours that stay the same whatever the palette.
inline const juce::Colour turquoiseClair {0xffa7fff3};
inline const juce::Colour turquoise {0xff2ee6d0};
inline const juce::Colour turquoiseFonce {0xff14c8b4};
inline const juce::Colour turquoiseVif {0xff0fb3a2};
inline const juce::Colour turquoiseNuit {0xff064a44};

// Captions and texts: the default sans-serif face.
juce::Font police (float taille, bool gras);

// Figures that must not jitter as they change: the default monospaced face.
juce::Font chasse (float taille, bool gras);

// Every caption in the editor is spaced out by this much.
inline constexpr float espacement = 0.16f;

// A slider with this look-and-feel keeps its mouse behaviour and draws nothing; the knob
// paints itself around it.
class SansDessin : public juce::LookAndFeel_V4
{
public:
    SansDessin() = default;

    void drawRotarySlider (
        juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override
    {
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SansDessin)
};

} // namespace velouta
