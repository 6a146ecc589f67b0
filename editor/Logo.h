#pragma once

// The product's mark: nine rising bars (four faded ones above) and the wordmark.

#include <juce_gui_basics/juce_gui_basics.h>

namespace velouta
{

// Left edge at origine.x, centred vertically on origine.y; taille is the wordmark's capital
// height in pixels. Leaves g's fill and opacity changed.
void dessinerLogo (juce::Graphics& g,
                   juce::Point<float> origine,
                   float taille,
                   juce::Colour couleurTexte,
                   juce::Colour couleurDebut,
                   juce::Colour couleurFin);

} // namespace velouta
