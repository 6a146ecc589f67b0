/*
 * Draws the voice's spectrum with the part the reduction removes from it. peindreGrille paints the
 * background that depends on the settings alone, dessiner the curves over it, and dessinerMarqueur
 * the dashed line and label at a frequency. For the curves, tracer first turns the spectrum into
 * four paths, one point per column, and dessiner then fills and strokes them inside the plot's
 * clip. All of them place things through the same echelles, which keeps zone, dimming and marker
 * on the same x for one frequency.
 */
#include "VueSpectre.h"

#include "Textes.h"
#include "TraitsEcran.h"

#include <algorithm>

namespace velouta
{

void VueSpectre::peindreGrille (juce::Graphics& g, const Reglages& r) const
{
    const auto& pal = *paletteActuelle;
    const auto& Z = echelles.zoneSpectre;
    const float xF = echelles.xFrequence (r.frequence);

    // The sibilant zone, brighter while the user listens to it alone.
    if (Z.getRight() > xF)
    {
        g.setGradientFill (juce::ColourGradient::horizontal (
            pal.accent.withAlpha ((juce::uint8) (r.ecoute ? 0x29 : 0x1a)),
            xF,
            pal.accent.withAlpha ((juce::uint8)0x08),
            Z.getRight()));
        g.fillRect (juce::Rectangle<float> (xF, Z.getY(), Z.getRight() - xF, Z.getHeight()));
    }

    g.setFont (police (10.0f, false));
    for (const int f : {100, 200, 500, 1000, 2000, 5000, 10000})
    {
        const float x = echelles.xFrequence (f);
        g.setColour (pal.grille);
        // The line is snapped to a whole pixel to stay sharp, while its label is centred on the
        // exact position, 20 pixels to each side.
        g.fillRect (
            juce::Rectangle<float> ((float)juce::roundToInt (x), Z.getY(), 1.0f, Z.getHeight()));
        g.setColour (pal.legendeFrequence);
        // The integer division is exact for the values listed: 5000 reads 5k. A value such as 1500
        // would read 1k.
        g.drawText (f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k",
                    juce::Rectangle<float> (x - 20.0f, Z.getBottom() + 4.0f, 40.0f, 13.0f),
                    juce::Justification::centred,
                    true);
    }
    for (const int db : {-20, -40, -60, -80})
    {
        const float y = (float)juce::roundToInt (echelles.yNiveau ((float)db));
        traits::ligneHorizontale (g, Z.getX(), y, Z.getWidth(), pal.grille);
        traits::dessinerGraduation (g, traits::moins + juce::String (-db), Z.getX(), y);
    }
    traits::dessinerTitre (g, "SPECTRE DE LA VOIX", {Z.getX(), Z.getY() - 16.0f, 200.0f, 12.0f});
}

void VueSpectre::dessiner (juce::Graphics& g,
                           const std::vector<float>& spectre,
                           float R,
                           const Reglages& r,
                           double fe) const
{
    if (spectre.empty())
        return;
    const auto traces = tracer (spectre, R, r, fe);
    const auto& pal = *paletteActuelle;
    const auto& Z = echelles.zoneSpectre;

    // Restores the caller's clip on every way out, including the early return while listening.
    juce::Graphics::ScopedSaveState etat (g);
    g.reduceClipRegion (Z.toNearestInt());
    g.setGradientFill (juce::ColourGradient::vertical (pal.voix.withAlpha ((juce::uint8)0x4c),
                                                       Z.getY(),
                                                       pal.voix.withAlpha ((juce::uint8)0x0f),
                                                       Z.getBottom()));
    // The translucent area goes down first, so that the line and the carved band stay readable
    // over it.
    g.fillPath (traces.aire);
    const juce::PathStrokeType trait (
        1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (pal.voix.withAlpha ((juce::uint8)0xbf));
    g.strokePath (traces.ligne, trait);
    if (r.ecoute)
    {
        // Listening to the zone alone: what lies below it is not heard, so it is dimmed and
        // nothing is shown as carved out.
        const float xF = echelles.xFrequence (r.frequence);
        g.setColour (pal.ecranBas.withAlpha ((juce::uint8)0x8c));
        g.fillRect (juce::Rectangle<float> (Z.getX(), Z.getY(), xF - Z.getX(), Z.getHeight()));
        return;
    }
    g.setColour (pal.accent.withAlpha ((juce::uint8)0x8c));
    g.fillPath (traces.bande);
    g.setColour (pal.accent);
    g.strokePath (
        traces.contour,
        juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

namespace
{
    // Paths are built one column at a time: the first point of a run starts a new subpath.
    void prolonger (juce::Path& p, bool debut, float x, float y)
    {
        if (debut)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
} // namespace

// Builds the paths in one pass from left to right, then a walk back for the band. For each column,
// yV is the height of the measured level and yA that of the level once the estimated change e, in
// dB and negative for a reduction, is added. Nothing is clipped here; dessiner limits the drawing
// to the plot.
VueSpectre::Traces
VueSpectre::tracer (const std::vector<float>& spectre, float R, const Reglages& r, double fe) const
{
    const auto& Z = echelles.zoneSpectre;
    Traces t;
    // The area starts at the bottom left corner and ends at the bottom right one, so closing it
    // runs along the plot's floor.
    t.aire.startNewSubPath (Z.getX(), Z.getBottom());
    bool dansContour = false;
    const size_t n = spectre.size();
    // The band's lower edge, walked back once the upper one is laid.
    float bordBas[AnalyseEcran::colonnes];
    for (size_t i = 0; i < n; ++i)
    {
        const float x = Z.getX() + (float)i;
        const float s = spectre[i];
        const float e =
            AnalyseEcran::estimation (R, AnalyseEcran::frequenceColonne ((int)i), r, fe);
        const float yV = echelles.yNiveau (s);
        const float yA = echelles.yNiveau (s + e);
        t.aire.lineTo (x, yV);
        prolonger (t.ligne, i == 0, x, yV);
        prolonger (t.bande, i == 0, x, yV);
        // Only where something is taken off a level above the floor does the contour show.
        const bool reduit = e < -0.1f && s > -99.5f;
        // A reduced column after an unreduced one opens a new subpath. With flags no, yes, yes,
        // no, yes, the contour starts at column 1, runs to 2 and starts again at 4, with no line
        // across the gap.
        if (reduit)
            prolonger (t.contour, !dansContour, x, yA);
        dansContour = reduit;
        // The array holds AnalyseEcran::colonnes entries, so this test keeps a longer spectrum
        // from writing past its end. The larger y is the lower on screen: with yV = 100 and yA =
        // 112 the band is 12 pixels thick, and where e is zero or positive it has no thickness.
        if (i < (size_t)AnalyseEcran::colonnes)
            bordBas[i] = std::max (yV, yA);
    }
    t.aire.lineTo (Z.getRight(), Z.getBottom());
    t.aire.closeSubPath();
    // Going right to left joins the lower edge to the end of the upper one, making a single
    // outline that does not cross itself. The decrement inside the test lets the unsigned index
    // reach 0 without wrapping, and min keeps it to the entries the loop above has filled.
    for (size_t i = std::min (n, (size_t)AnalyseEcran::colonnes); i-- > 0;)
        t.bande.lineTo (Z.getX() + (float)i, bordBas[i]);
    t.bande.closeSubPath();
    return t;
}

void VueSpectre::dessinerMarqueur (juce::Graphics& g, float F) const
{
    const auto& pal = *paletteActuelle;
    const auto& Z = echelles.zoneSpectre;
    const float xF = echelles.xFrequence (F);
    const float tirets[] = {4.0f, 3.0f};
    g.setColour (pal.accent.withAlpha ((juce::uint8)0xd9));
    g.drawDashedLine ({xF, Z.getY(), xF, Z.getBottom()}, tirets, 2, 1.2f);

    const auto texte = hertz (F);
    const auto police = velouta::chasse (11.0f, true);
    const float b = police.getStringWidthFloat (texte) + 12.0f;
    float x = xF + 5.0f;
    // Near the top of the range the label would leave the plot: it flips to the line's left.
    if (x + b > Z.getRight() - 2.0f)
        x = xF - 5.0f - b;
    // With the plot's right edge at 400 and a 60 pixel label, a line at 330 keeps it on the right,
    // ending at 395. A line at 340 would take it to 405, past the limit of 398, so it spans 275 to
    // 335 instead, still 5 pixels from the line.
    const juce::Rectangle<float> boite (x, Z.getY() + 3.0f, b, 17.0f);
    const auto fond = pal.ecranHaut.withAlpha ((juce::uint8)0xe6);
    traits::dessinerBulle (
        g, texte, police, boite, {.fond = fond, .encre = pal.accent, .rayon = 4.0f});
}

} // namespace velouta
