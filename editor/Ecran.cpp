#include "Ecran.h"

#include "Theme.h"

VeloutaEditor::Ecran::Ecran (VeloutaProcessor& p)
    : processeur (p)
{
}

void VeloutaEditor::Ecran::paint (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const float W = (float)getWidth();
    const float H = (float)getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (pal.ecranHaut, 0.0f, pal.ecranBas, H));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
    g.setColour (pal.cadre);
    g.drawRoundedRectangle (
        0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 10.0f, 1.0f);

    const juce::String invitation (
        juce::CharPointer_UTF8 ("Joue une voix : ses « s » apparaissent ici, en turquoise."));
    const auto police = velouta::police (13.0f, false);
    const float b = police.getStringWidthFloat (invitation) + 36.0f;
    const auto bulle = juce::Rectangle<float> (b, 30.0f).withCentre ({W / 2.0f, H / 2.0f});
    g.setColour (pal.ecranHaut);
    g.fillRoundedRectangle (bulle, 15.0f);
    g.setColour (pal.contour);
    g.drawRoundedRectangle (bulle.reduced (0.5f), 15.0f, 1.0f);
    g.setColour (pal.texteSecondaire);
    g.setFont (police);
    g.drawText (invitation, bulle, juce::Justification::centred, true);
}
