/*
 * Draws the words laid over the live screen: legend and reduction reading share one header line,
 * while the bubbles sit in the plot area passed in. Nothing is kept between calls; each result
 * follows from the arguments and the current palette. The legend belongs to the screen's cached
 * picture, whereas the reading and the bubbles are redrawn at every paint.
 */
#include "LegendeEcran.h"

#include "Textes.h"
#include "Theme.h"
#include "TraitsEcran.h"
#include "Visibilite.h"

#include <algorithm>
#include <utility>

namespace velouta
{

namespace
{
    // The header line: the legend on its left, the reduction readout on its right.
    juce::Rectangle<float> ligneEntete (const juce::Component& c)
    {
        return {16.0f, 10.0f, (float)c.getWidth() - 32.0f, 16.0f};
    }
} // namespace

void dessinerLegende (juce::Graphics& g, const juce::Component& ecran)
{
    const auto& pal = *paletteActuelle;
    const auto ligne = ligneEntete (ecran);

    // The zone and the removed part share the accent colour; only the zone's lower alpha separates
    // them.
    const std::pair<const char*, juce::Colour> elements[] = {
        {"la voix", pal.voix},
        {"la zone des « s »", pal.accent.withAlpha ((juce::uint8)0x59)},
        {"ce qui est retiré", pal.accent},
    };
    const auto police = velouta::police (11.5f, false);
    g.setFont (police);
    auto reste = ligne;
    for (const auto& [texte, couleur] : elements)
    {
        const auto mot = juce::String::fromUTF8 (texte);
        const float x = reste.getX();
        const float y = reste.getY();
        const float w = reste.getWidth();
        const float h = reste.getHeight();
        g.setColour (couleur);
        g.fillRoundedRectangle (x, y + h / 2.0f - 4.0f, 8.0f, 8.0f, 2.0f);
        g.setColour (pal.texteSecondaire);
        g.drawText (mot,
                    juce::Rectangle<float> (x + 13.0f, y, std::max (w - 13.0f, 0.0f), h),
                    juce::Justification::centredLeft,
                    true);
        // Each entry uses up its 8 px swatch with a 5 px gap, its text, then 18 px of space: a 40
        // px word moves the next entry by 71. The min stops at the end of the line.
        reste.removeFromLeft (std::min (w, police.getStringWidthFloat (mot) + 13.0f + 18.0f));
    }
}

void dessinerLecture (juce::Graphics& g, const juce::Component& ecran, float R)
{
    const auto& pal = *paletteActuelle;
    const auto ligne = ligneEntete (ecran);

    // Up to reductionVisible the reading stays at a discreet zero. Above it, 3.24 reads as 3,2
    // with the minus sign in front, since R is positive for a reduction.
    const bool reduit = R > reductionVisible;
    const auto lecture =
        reduit ? traits::moins + juce::String (R, 1).replaceCharacter ('.', ',') + " dB"
               : juce::String ("0,0 dB");
    const auto chiffres = velouta::chasse (12.0f, true);
    g.setColour (reduit ? pal.accent : pal.texteDiscret);
    g.setFont (chiffres);
    g.drawText (lecture, ligne, juce::Justification::centredRight, true);
    // The label is right-aligned in what the figures leave, 10 px short of them: with a 50 px
    // reading on a 768 px line it ends at 708. It therefore moves as the reading changes width,
    // and the min keeps the remainder from going negative.
    const float place = ligne.getWidth() -
                        std::min (ligne.getWidth(), chiffres.getStringWidthFloat (lecture) + 10.0f);
    g.setColour (pal.texteDiscret);
    g.setFont (police (11.0f, false));
    g.drawText (juce::String::fromUTF8 ("réduction"),
                ligne.withWidth (place),
                juce::Justification::centredRight,
                true);
}

void dessinerBulles (juce::Graphics& g, juce::Rectangle<float> Z, bool ecoute, bool actif)
{
    const auto& pal = *paletteActuelle;
    if (ecoute)
    {
        const auto texte =
            juce::String::fromUTF8 ("LISTEN : tu n'entends que la zone turquoise (les « s »)");
        const auto police = velouta::police (12.0f, true);
        // The text width plus 14 px on each side; the box is then centred near the top of the
        // area.
        const float b = police.getStringWidthFloat (texte) + 28.0f;
        const juce::Rectangle<float> boite (Z.getCentreX() - b / 2.0f, Z.getY() + 10.0f, b, 24.0f);
        traits::dessinerBulle (g, texte, police, boite, {pal.bulle, pal.accent, pal.texte, 12.0f});
    }
    // The Listen bubble does not return early, so both bubbles can show together, one at the top
    // and this hint in the middle. Any activity removes the hint alone.
    if (actif)
        return;
    const auto texte =
        juce::String::fromUTF8 ("Joue une voix : ses « s » apparaissent ici, en turquoise.");
    const auto police = velouta::police (13.0f, false);
    const float b = police.getStringWidthFloat (texte) + 36.0f;
    const auto boite = juce::Rectangle<float> (b, 30.0f).withCentre (Z.getCentre());
    traits::dessinerBulle (
        g, texte, police, boite, {pal.ecranHaut, pal.contour, pal.texteSecondaire, 15.0f});
}

} // namespace velouta
