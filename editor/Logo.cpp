/*
 * Draws the mark as vector paths: bars under a diagonal gradient, a fainter set above them, then
 * the wordmark in a plain colour to their right. The outlines are parsed once and shared; drawing
 * transforms copies, so the originals stay as parsed. Sizes and gaps derive from taille, so one
 * figure scales the whole mark.
 */
#include "Logo.h"

#include "TexteLogo.h"

namespace velouta
{

namespace
{
    struct Traces
    {
        juce::Path barres;
        juce::Path barresHautes;
        juce::Path texteLogo;
    };

    const Traces& lesTraces()
    {
        // A function-local static is built on the first call, once even if threads race for it, so
        // a repaint does not parse the SVG text again.
        static const Traces t {
            juce::Drawable::parseSVGPath (
                "M4.5 67.5 A3.5 3.5 0 0 1 11.5 67.5 L11.5 86.5 A3.5 3.5 0 0 1 4.5 86.5 ZM15 49.5 "
                "A3.5 "
                "3.5 0 0 1 22 49.5 L22 86.5 A3.5 3.5 0 0 1 15 86.5 ZM25.5 37.5 A3.5 3.5 0 0 1 32.5 "
                "37.5 L32.5 86.5 A3.5 3.5 0 0 1 25.5 86.5 ZM36 45.5 A3.5 3.5 0 0 1 43 45.5 L43 "
                "86.5 "
                "A3.5 3.5 0 0 1 36 86.5 ZM46.5 57.5 A3.5 3.5 0 0 1 53.5 57.5 L53.5 86.5 A3.5 3.5 0 "
                "0 "
                "1 46.5 86.5 ZM57 63.5 A3.5 3.5 0 0 1 64 63.5 L64 86.5 A3.5 3.5 0 0 1 57 86.5 "
                "ZM67.5 "
                "65.5 A3.5 3.5 0 0 1 74.5 65.5 L74.5 86.5 A3.5 3.5 0 0 1 67.5 86.5 ZM78 65.5 A3.5 "
                "3.5 "
                "0 0 1 85 65.5 L85 86.5 A3.5 3.5 0 0 1 78 86.5 ZM88.5 69.5 A3.5 3.5 0 0 1 95.5 "
                "69.5 "
                "L95.5 86.5 A3.5 3.5 0 0 1 88.5 86.5 Z"),
            juce::Drawable::parseSVGPath ("M57 39.5 A3.5 3.5 0 0 1 64 39.5 L64 53.5 A3.5 3.5 0 0 1 "
                                          "57 53.5 ZM67.5 19.5 A3.5 3.5 "
                                          "0 0 1 74.5 19.5 L74.5 55.5 A3.5 3.5 0 0 1 67.5 55.5 "
                                          "ZM78 13.5 A3.5 3.5 0 0 1 85 13.5 "
                                          "L85 55.5 A3.5 3.5 0 0 1 78 55.5 ZM88.5 29.5 A3.5 3.5 0 "
                                          "0 1 95.5 29.5 L95.5 59.5 A3.5 "
                                          "3.5 0 0 1 88.5 59.5 Z"),
            juce::Drawable::parseSVGPath (texteLogoSvg)};
        return t;
    }
} // namespace

void dessinerLogo (juce::Graphics& g,
                   juce::Point<float> origine,
                   float taille,
                   juce::Colour couleurTexte,
                   juce::Colour couleurDebut,
                   juce::Colour couleurFin)
{
    const auto& t = lesTraces();
    // The two sets of bars span y 10 to 90, round ends included, so dividing by 80 makes them 1.5
    // times taille high: 22.5 pixels for a taille of 15. The wordmark has its own scale, 750 path
    // units to one taille.
    const float s = 1.5f * taille / 80.0f;
    const float k = taille / 750.0f;

    // The bars' left edge (x = 4.5) and mid-height (y = 50) go to zero before the scaling; origine
    // is added after it, in unscaled pixels.
    const auto versEcran = juce::AffineTransform::translation (-4.5f, -50.0f)
                               .scaled (s)
                               .translated (origine.x, origine.y);
    auto barres = t.barres;
    auto hautes = t.barresHautes;
    barres.applyTransform (versEcran);
    hautes.applyTransform (versEcran);

    // One box around both sets, so the gradient runs on from a solid bar into the faded one above.
    auto zone = barres.getBounds();
    if (zone.isEmpty())
        zone = hautes.getBounds();
    else if (!hautes.getBounds().isEmpty())
        zone = zone.getUnion (hautes.getBounds());

    g.setGradientFill (juce::ColourGradient (
        couleurDebut, zone.getBottomLeft(), couleurFin, zone.getTopRight(), false));
    g.setOpacity (1.0f);
    g.fillPath (barres);
    g.setOpacity (0.38f);
    g.fillPath (hautes);

    auto mot = t.texteLogo;
    // The bars are 91 units wide, 4.5 to 95.5. At a taille of 15 the word's path is shifted by
    // 25.6 + 5.25 - 1.46, about 29.4 pixels.
    mot.applyTransform (juce::AffineTransform::scale (k).translated (
        origine.x + 91.0f * s + 0.35f * taille - 73.0f * k, origine.y + 0.5f * taille));
    g.setOpacity (1.0f);
    g.setColour (couleurTexte);
    g.fillPath (mot);
}

} // namespace velouta
