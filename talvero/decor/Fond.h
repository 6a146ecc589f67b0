#pragma once

// Paints a built-in backdrop picture over a whole component, with soft shadows under the
// panels laid on it. Picture and shadows are rendered once at the device resolution, so an
// ordinary repaint is a single blit.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <vector>

namespace talvero::decor
{

struct Ombre
{
    juce::Rectangle<float> zone;
    float rayon = 0.0f;
};

class Fond
{
public:
    Fond (const void* donnees, size_t tailleDonnees);

    // Replaces the shadowed rectangles; the next paint rebuilds the cache.
    void poserOmbres (std::vector<Ombre> nouvelles);

    void dessiner (juce::Graphics& g, int largeur, int hauteur);

    // Shown when the picture cannot be decoded.
    static constexpr juce::uint32 couleurSecours = 0xff1a1a22;

    const void* donnees = nullptr;
    size_t tailleDonnees = 0;
    juce::Image source;
    juce::Image cache;
    std::vector<Ombre> ombres;

private:
    void reconstruire (int w, int h, float echelle);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fond)
};

} // namespace talvero::decor
