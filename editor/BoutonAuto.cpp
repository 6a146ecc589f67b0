/*
 * Keeps copies of the controller's state, caption and capture fraction, and paints a button from
 * them. majEtat is where those copies are written; painting reads them with the hover flag, the
 * palette and the clock, so a change in the controller shows only once majEtat has run. A click
 * toggles the controller, refreshes the copies at once, then calls quandChange.
 */
#include "BoutonAuto.h"

#include "../processor/PluginProcessor.h"
#include "Theme.h"

#include <cmath>

namespace
{
using talvero::autoreglage::Etat;

// Plain int copies of the enum, because etatAffiche and legende work on int and the case labels
// need constants.
constexpr int ecoute = (int)Etat::ecoute;
constexpr int calcul = (int)Etat::calcul;
constexpr int pose = (int)Etat::pose;
constexpr int echec = (int)Etat::echec;

const juce::Colour encre {0xff031110};

juce::uint8 opacite (float o)
{
    // The clamp comes before the cast: a product above 255 would otherwise wrap round to a faint
    // alpha. 0.55 gives 140.
    return (juce::uint8)juce::jlimit (0, 255, juce::roundToInt (o * 255.0f));
}

float proportion (int position, int longueur)
{
    // A zero length gives 0, which avoids a division by zero before a capture length is known.
    return longueur > 0 ? (float)position / (float)longueur : 0.0f;
}
} // namespace

VeloutaEditor::BoutonAuto::BoutonAuto (VeloutaProcessor& p)
    : processeur (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::String VeloutaEditor::BoutonAuto::legende (int etat, int position, int longueur)
{
    switch (etat)
    {
        case ecoute:
        {
            const double p = longueur > 0 ? (double)position / (double)longueur : 0.0;
            // Six steps spread over the capture, rounded up: a quarter captured leaves 0.75 * 6 =
            // 4.5, shown as 5. The caption therefore counts true seconds only for a capture
            // lasting six. A full capture gives 0 and already reads as computing, before the state
            // itself changes.
            const int restantes = (int)std::ceil ((1.0 - p) * 6.0);
            if (restantes < 1)
                return juce::String::fromUTF8 ("CALCUL…");
            // Nothing captured yet, so the caption asks for playback instead of standing still at
            // 6 s.
            if (position == 0)
                return juce::String::fromUTF8 ("LANCE LA LECTURE…");
            return juce::String::fromUTF8 ("ÉCOUTE… ") + juce::String (restantes) + " s";
        }
        case calcul:
            return juce::String::fromUTF8 ("CALCUL…");
        case pose:
            return "ANNULER L'AUTO";
        // Idle and failure share this caption; the edge colour in peindreCorps tells them apart.
        default:
            return "AUTO";
    }
}

void VeloutaEditor::BoutonAuto::majEtat()
{
    auto& controleur = processeur.autoReglage();
    const int etat = (int)controleur.etatActuel();
    const int position = controleur.echantillonsCaptures();
    const int longueur = controleur.capacite();

    const auto nouveau = legende (etat, position, longueur);
    const float p = proportion (position, longueur);
    // progression is stored on every call, so the threshold measures the step since the previous
    // call, not since the last repaint.
    const bool change =
        nouveau != texte || etat != etatAffiche || std::abs (p - progression) > 0.004f;

    texte = nouveau;
    etatAffiche = etat;
    progression = p;
    // The pulse is computed from the clock inside paint, so both working states need a repaint on
    // each call even when no copy changed.
    if (change || etat == ecoute || etat == calcul)
        repaint();
}

void VeloutaEditor::BoutonAuto::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends mouseUp to the component that was pressed, even if the pointer has since left it.
    // Releasing outside cancels the click.
    if (!getLocalBounds().toFloat().contains (e.position))
        return;
    // Toggle first, so that majEtat reads the new state and quandChange finds the button already
    // up to date. Calling an empty std::function would throw, hence the test.
    processeur.autoReglage().basculer (processeur.parametres());
    majEtat();
    if (quandChange)
        quandChange();
}

void VeloutaEditor::BoutonAuto::mouseEnter (const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void VeloutaEditor::BoutonAuto::mouseExit (const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

void VeloutaEditor::BoutonAuto::paint (juce::Graphics& g)
{
    const bool actif = etatAffiche == ecoute || etatAffiche == calcul;
    // The sine advances 6 radians a second, one pulse in about 1.05 s, and is shifted from -1..1
    // to 0..1. At rest q is 0.
    const float q =
        actif ? 0.5f +
                    0.5f * (float)std::sin (6.0 * juce::Time::getMillisecondCounterHiRes() / 1000.0)
              : 0.0f;
    peindreCorps (g, actif, q);
    peindreLampe (g, actif, q);
    peindreLegende (g);
    if (etatAffiche == ecoute)
        peindreProgression (g);
}

// Filled in turquoise once the Auto's values are set; otherwise a surface with an edge that
// pulses (q, 0 to 1) while it works, and turns to a warning after a failure.
void VeloutaEditor::BoutonAuto::peindreCorps (juce::Graphics& g, bool actif, float q)
{
    const auto& pal = *velouta::paletteActuelle;
    const float W = (float)getWidth();
    const float H = (float)getHeight();
    // The half-pixel inset centres the 1 px edge on whole pixels; the max keeps a tiny button from
    // getting a negative size.
    const juce::Rectangle<float> corps (
        0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f));
    if (etatAffiche == pose)
    {
        g.setGradientFill (juce::ColourGradient (velouta::turquoiseClair,
                                                 0.5f,
                                                 0.5f,
                                                 velouta::turquoiseFonce,
                                                 W - 0.5f,
                                                 H - 0.5f,
                                                 false));
        g.fillRoundedRectangle (corps, 7.0f);
        if (survol)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x26));
            g.fillRoundedRectangle (corps, 7.0f);
        }
        // The filled look has no edge, so it stops before the stroke below.
        return;
    }
    g.setColour (survol ? pal.surfaceSurvol : pal.surface);
    g.fillRoundedRectangle (corps, 7.0f);
    // A failure has a fixed alpha. Otherwise the edge runs from 0.55 to 0.95 with q while working
    // (q = 0.5 gives 0.75) and rests at 0.7.
    if (etatAffiche == echec)
        g.setColour (pal.attention.withAlpha ((juce::uint8)0xcc));
    else
        g.setColour (pal.accent.withAlpha (opacite (actif ? 0.55f + 0.4f * q : 0.7f)));
    g.drawRoundedRectangle (corps, 7.0f, 1.0f);
}

void VeloutaEditor::BoutonAuto::peindreLampe (juce::Graphics& g, bool actif, float q)
{
    const auto& pal = *velouta::paletteActuelle;
    const juce::Point<float> lampe {18.5f, (float)getHeight() / 2.0f};
    if (actif)
    {
        // The halo spans x 9.5 to 27.5, clear of the caption that starts at 34. It goes down
        // before the lamp, which covers its middle.
        g.setColour (pal.voyant.withAlpha (opacite (0.15f + 0.25f * q)));
        g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (lampe));
    }
    if (etatAffiche == pose)
        g.setColour (encre);
    else if (actif)
        g.setColour (pal.voyant.interpolatedWith (pal.voyantVif, q));
    else
        g.setColour (pal.voyantEteint);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (lampe));
}

void VeloutaEditor::BoutonAuto::peindreLegende (juce::Graphics& g)
{
    g.setColour (etatAffiche == pose ? encre : velouta::paletteActuelle->texte);
    g.setFont (velouta::police (11.5f, true).withExtraKerningFactor (velouta::espacement));
    // The box leaves 9 px free on the right. A caption too long for one line is squeezed to 80 %
    // of its width before being cut.
    g.drawFittedText (texte,
                      34,
                      0,
                      std::max (getWidth() - 43, 0),
                      juce::roundToInt ((float)getHeight() - 1.0f),
                      juce::Justification::centred,
                      1,
                      0.8f);
}

void VeloutaEditor::BoutonAuto::peindreProgression (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const float H = (float)getHeight();
    // The track starts at 34.5 and ends 10.5 px before the right edge: a 200 px button gets 155
    // px, and half a capture fills 77.5 of them.
    const float longueurBarre = (float)getWidth() - 45.0f;
    g.setColour (pal.contour);
    g.fillRoundedRectangle (34.5f, H - 6.5f, longueurBarre, 2.5f, 1.2f);
    g.setColour (pal.accent);
    g.fillRoundedRectangle (34.5f,
                            H - 6.5f,
                            std::max (juce::jlimit (0.0f, 1.0f, progression) * longueurBarre, 0.0f),
                            2.5f,
                            1.2f);
}
