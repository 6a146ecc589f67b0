/*
 * Draws a rotary knob with its title, scale and value text, while a child slider handles the mouse
 * and holds the value. The constructor sets the slider up and attaches it to its parameter; from
 * then on a change from the mouse or the host reaches onValueChange, which repaints the knob.
 * Painting derives everything from the slider's current value: angleValeur and angleZero turn it
 * into angles shared by the arc and the pointer, and cotes supplies the measurements for the large
 * or small size. Colours come from the current palette at paint time.
 */
#include "Bouton.h"

#include <cmath>

namespace
{
constexpr float demiCourse = 2.356194f; // 135 degrees: the arc spans 270 with the gap below
constexpr float courseTotale = 4.712388f;

// Filled by position: both tables must follow the field order of Cotes, and a field added there
// needs a value in each.
const VeloutaEditor::Bouton::Cotes cotesGrand {126.0f, 104.0f, 58.0f,  44.0f, 20.0f, 15.0f, 7.0f,
                                               20,     67.0f,  74.0f,  71.0f, 11.0f, 78.0f, 72,
                                               3.6f,   3.2f,   190.0f, 24.0f, 21.0f, 320};
const VeloutaEditor::Bouton::Cotes cotesPetit {66.0f, 58.0f, 28.0f,  20.0f, 16.0f, 11.5f, 4.5f,
                                               10,    34.0f, 39.0f,  37.0f, 9.5f,  41.0f, 40,
                                               2.6f,  2.4f,  104.0f, 15.0f, 12.5f, 240};

// Angle 0 points straight up and grows clockwise, as in addCentredArc, so ticks and pointer line
// up with the arc. At -135 degrees the point is 0.707 of the radius to the left and as much below
// the centre.
juce::Point<float> surCercle (juce::Point<float> centre, float rayon, float angle)
{
    return {centre.x + rayon * std::sin (angle), centre.y - rayon * std::cos (angle)};
}

void trait (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float epaisseur)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    g.strokePath (p,
                  juce::PathStrokeType (
                      epaisseur, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

const VeloutaEditor::Bouton::Cotes& VeloutaEditor::Bouton::cotes (bool g)
{
    return g ? cotesGrand : cotesPetit;
}

VeloutaEditor::Bouton::Bouton (juce::AudioProcessorValueTreeState& parametres,
                               const juce::String& identifiant,
                               const char* n,
                               bool gr,
                               Couleur co,
                               velouta::VersTexte vt,
                               const char* tMin,
                               const char* tMax,
                               const char* ai)
    : nom (juce::String::fromUTF8 (n))
    , texteMin (juce::String::fromUTF8 (tMin))
    , texteMax (juce::String::fromUTF8 (tMax))
    , aide (juce::String::fromUTF8 (ai))
    , grand (gr)
    , couleur (co)
    , versTexte (std::move (vt))
{
    const auto& m = cotes (grand);
    curseur.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // 225 to 495 degrees: the same arc as -135 to +135, one turn further on, because the slider
    // expects angles that are not negative.
    curseur.setRotaryParameters (5.0f * juce::MathConstants<float>::pi / 4.0f,
                                 11.0f * juce::MathConstants<float>::pi / 4.0f,
                                 true);
    curseur.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The return value is in the slider's own units, hence the conversion from 0..1. The modifier
    // makes a single alt-click reset the knob too.
    if (auto* parametre = parametres.getParameter (identifiant))
        curseur.setDoubleClickReturnValue (
            true,
            parametre->convertFrom0to1 (parametre->getDefaultValue()),
            juce::ModifierKeys::altModifier);
    // The slider only borrows this pointer; the destructor takes it back.
    curseur.setLookAndFeel (&sansDessin.get());
    curseur.setMouseDragSensitivity (m.course);
    // Set before the attachment exists, so the first value it pushes already triggers a repaint.
    // Without this call the cached image would keep showing the old value.
    curseur.onValueChange = [this] { repaint(); };
    addAndMakeVisible (curseur);

    // The attachment keeps a reference to curseur and unregisters from it when destroyed, so it
    // must go before the slider does.
    if (auto* parametre = parametres.getParameter (identifiant))
        attache = std::make_unique<AttacheCurseur> (*parametre, curseur);

    // The knob itself lets clicks through and only the slider takes them: the title, scale and
    // value text do not react to the mouse.
    setInterceptsMouseClicks (false, true);
    // The dial changes only with its value; the window's repaints (the display, 30 times a
    // second, under it) then blit it instead of drawing it again.
    setBufferedToImage (true);
}

VeloutaEditor::Bouton::~Bouton()
{
    curseur.setLookAndFeel (nullptr);
}

void VeloutaEditor::Bouton::setTooltip (const juce::String& texte)
{
    // The mouse finds the slider and not the knob, so the slider needs the text as well for the
    // tooltip to appear.
    SettableTooltipClient::setTooltip (texte);
    curseur.setTooltip (texte);
}

void VeloutaEditor::Bouton::resized()
{
    const auto& m = cotes (grand);
    const int cote = (int)m.cote;
    // A square centred across the width and on cy, the same centre the painting uses.
    curseur.setBounds (juce::roundToInt ((float)getWidth() / 2.0f - m.cote / 2.0f),
                       juce::roundToInt (m.cy - m.cote / 2.0f),
                       cote,
                       cote);
}

float VeloutaEditor::Bouton::angleValeur()
{
    // The proportion includes the range's skew. 0 gives -135 degrees, 0.5 straight up and 1 gives
    // +135.
    const double p = curseur.valueToProportionOfLength (curseur.getValue());
    return (float)p * courseTotale - demiCourse;
}

float VeloutaEditor::Bouton::angleZero()
{
    // Only a range strictly across zero has its origin inside the arc: -12 to 12 without skew puts
    // it at 0.5, straight up. A range such as -24 to 0 starts from the left end like any other.
    const bool bipolaire = curseur.getMinimum() < 0.0 && curseur.getMaximum() > 0.0;
    if (!bipolaire)
        return -demiCourse;
    return (float)curseur.valueToProportionOfLength (0.0) * courseTotale - demiCourse;
}

bool VeloutaEditor::Bouton::arcVisible()
{
    // 0.01 radian is about 0.6 degree, or 0.2 % of the travel. Below that the rounded caps would
    // still paint a dot at the origin, so the arc is left out and the pointer goes unlit.
    return std::abs (angleValeur() - angleZero()) >= 0.01f;
}

juce::Point<float> VeloutaEditor::Bouton::centre() const
{
    return {(float)getWidth() / 2.0f, cotes (grand).cy};
}

juce::Colour VeloutaEditor::Bouton::accent() const
{
    // Read at each paint, but the knob is cached as an image: after a palette change it needs a
    // repaint to show the new colours.
    const auto& pal = *velouta::paletteActuelle;
    return couleur == Couleur::accent ? pal.accent : pal.accentNeutre;
}

void VeloutaEditor::Bouton::paint (juce::Graphics& g)
{
    // Back to front: the ticks go over the arc's halo, and the pointer over the dial.
    peindreTitre (g);
    peindreArc (g);
    peindreGraduations (g);
    peindreCadran (g);
    peindreAiguille (g);
    peindreValeur (g);
}

void VeloutaEditor::Bouton::peindreTitre (juce::Graphics& g)
{
    const auto& m = cotes (grand);
    g.setColour (velouta::paletteActuelle->texte);
    g.setFont (velouta::police (m.policeTitre, true).withExtraKerningFactor (velouta::espacement));
    g.drawText (nom,
                juce::Rectangle<float> (
                    0.0f, 0.0f, (float)getWidth(), std::min ((float)getHeight(), m.bandeTitre)),
                juce::Justification::centred,
                true);
}

// The track, then the value's span from its zero, with a halo on the large knobs.
void VeloutaEditor::Bouton::peindreArc (juce::Graphics& g)
{
    const auto& m = cotes (grand);
    const auto c = centre();
    const juce::PathStrokeType traitArc (
        m.epaisseur, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path piste;
    piste.addCentredArc (c.x, c.y, m.arc, m.arc, 0.0f, -demiCourse, demiCourse, true);
    g.setColour (velouta::paletteActuelle->piste);
    g.strokePath (piste, traitArc);
    if (!arcVisible())
        return;

    const float a0 = angleZero();
    const float av = angleValeur();
    juce::Path valeur;
    // A value below zero has its angle before the origin's, so the two are put in order to draw
    // the arc clockwise either way.
    valeur.addCentredArc (c.x, c.y, m.arc, m.arc, 0.0f, std::min (a0, av), std::max (a0, av), true);
    if (grand)
    {
        // The halo is two translucent strokes under the arc, about 10 % opaque at 22 pixels and 18
        // % at 13. Where they overlap they add up to about 26 %, so it fades outwards.
        g.setColour (accent().withAlpha ((juce::uint8)0x1a));
        g.strokePath (valeur,
                      juce::PathStrokeType (
                          22.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (accent().withAlpha ((juce::uint8)0x2e));
        g.strokePath (valeur,
                      juce::PathStrokeType (
                          13.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (accent());
    g.strokePath (valeur, traitArc);
}

// The ticks (the ends, and the middle of a range across zero, are major) and the scale's ends.
void VeloutaEditor::Bouton::peindreGraduations (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto& m = cotes (grand);
    const auto c = centre();
    const bool bipolaire = curseur.getMinimum() < 0.0 && curseur.getMaximum() > 0.0;
    for (int i = 0; i <= m.divisions; ++i)
    {
        const float angle = (float)i * courseTotale / (float)m.divisions - demiCourse;
        // The middle tick exists only for an even number of divisions: with 20 it is i = 10, while
        // an odd number matches nothing.
        const bool majeure = i == 0 || i == m.divisions || (bipolaire && i * 2 == m.divisions);
        g.setColour (majeure ? pal.texteSecondaire : pal.graduation);
        const float exterieur = majeure ? m.majeureOut : m.mineureOut;
        g.drawLine ({surCercle (c, m.graduationIn, angle), surCercle (c, exterieur, angle)},
                    majeure ? 1.6f : 1.0f);
    }

    g.setColour (pal.texteDiscret);
    g.setFont (velouta::police (m.policeEchelle, true));
    // The scale ends lie at 135 degrees either side of the top, where sine and cosine both have
    // magnitude 0.70711; each text is then moved 14 pixels outwards and 8 down.
    const float k = m.distanceEchelle * 0.70711f;
    g.drawText (
        texteMin,
        juce::Rectangle<float> (60.0f, 14.0f).withCentre ({c.x - k - 14.0f, c.y + k + 8.0f}),
        juce::Justification::centred,
        false);
    g.drawText (
        texteMax,
        juce::Rectangle<float> (60.0f, 14.0f).withCentre ({c.x + k + 14.0f, c.y + k + 8.0f}),
        juce::Justification::centred,
        false);
}

// The dark dial: its shadow, the knurled body, the inner cap and its highlight.
void VeloutaEditor::Bouton::peindreCadran (juce::Graphics& g)
{
    const auto& m = cotes (grand);
    const auto c = centre();
    const float cx = c.x;
    const float cy = c.y;
    const float K = m.corps;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x73));
    // Slightly larger than the body and lowered: it reaches 1.215 K below the centre but only
    // 0.935 K above, so the body drawn next hides its top and leaves a shadow underneath.
    g.fillEllipse (juce::Rectangle<float> (2.15f * K, 2.15f * K).withCentre ({cx, cy + 0.14f * K}));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff323d3c),
                                             cx - K,
                                             cy - K,
                                             juce::Colour (0xff040606),
                                             cx + K,
                                             cy + K,
                                             false));
    g.fillEllipse (cx - K, cy - K, 2.0f * K, 2.0f * K);

    for (int i = 0; i < m.stries; ++i)
    {
        // The ridges go round the full circle and do not turn with the value. Bright and faint
        // alternate, so stries must be even or two bright ones meet at the top.
        const float angle = (float)i * juce::MathConstants<float>::twoPi / (float)m.stries;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (i % 2 == 0 ? 0x1c : 0x08)));
        g.drawLine ({surCercle (c, 0.84f * K, angle), surCercle (c, 0.985f * K, angle)}, 1.0f);
    }

    const float r = 0.78f * K;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0xb2));
    // Drawn before the cap, whose fill covers the inner half of this line and leaves a thin dark
    // rim.
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.2f);
    // A radial gradient centred up and to the left, so the cap looks lit from the same side as the
    // body.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3b4746),
                                             cx - 0.35f * r,
                                             cy - 0.45f * r,
                                             juce::Colour (0xff0a0f0e),
                                             cx + 0.6f * r,
                                             cy + 0.7f * r,
                                             true));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x14));
    g.fillEllipse (
        juce::Rectangle<float> (0.9f * r, 0.5f * r).withCentre ({cx - 0.3f * r, cy - 0.45f * r}));
}

// The pointer, lit while the value is off its zero (with a glow on the large knobs).
void VeloutaEditor::Bouton::peindreAiguille (juce::Graphics& g)
{
    const auto& m = cotes (grand);
    const auto c = centre();
    const float av = angleValeur();
    const bool visible = arcVisible();
    const auto lueur = couleur == Couleur::accent ? velouta::turquoise : velouta::turquoiseClair;
    // From inside the cap, which ends at 0.78 of the body, out onto the ridges.
    const auto debut = surCercle (c, 0.24f * m.corps, av);
    const auto fin = surCercle (c, 0.92f * m.corps, av);
    if (grand && visible)
    {
        g.setColour (lueur.withAlpha ((juce::uint8)0x59));
        trait (g, debut, fin, 7.0f);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x80));
    trait (g, debut.translated (0.8f, 0.8f), fin.translated (0.8f, 0.8f), m.ombreAiguille);
    // Near white at the origin; elsewhere the glow colour taken 45 % of the way to white, to stand
    // out from the halo beneath.
    g.setColour (visible ? lueur.interpolatedWith (juce::Colours::white, 0.45f)
                         : juce::Colour (0xfff0f6f5));
    trait (g, debut, fin, m.aiguille);
}

void VeloutaEditor::Bouton::peindreValeur (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto& m = cotes (grand);
    const float largeur = (float)getWidth();
    const float cx = centre().x;
    g.setColour (couleur == Couleur::accent ? accent() : pal.texte);
    g.setFont (velouta::chasse (m.policeValeur, true));
    // The text comes from versTexte, given the value in the slider's units, not from the text
    // function the attachment sets on the slider.
    g.drawText (versTexte (curseur.getValue()),
                juce::Rectangle<float> (largeur, m.hauteurValeur).withCentre ({cx, m.centreValeur}),
                juce::Justification::centred,
                true);
    if (aide.isEmpty())
        return;
    g.setColour (pal.texteDiscret);
    g.setFont (velouta::police (11.5f, false));
    g.drawText (aide,
                juce::Rectangle<float> (largeur, 14.0f).withCentre ({cx, m.centreValeur + 21.0f}),
                juce::Justification::centred,
                true);
}
