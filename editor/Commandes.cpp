/*
 * Draws and handles two small controls, an on/off switch and a two-way selector, each bound to a
 * parameter by its own attachment. The mouse handlers send a value to the parameter and do not
 * touch the displayed state; the attachment's callback sets allume or choix and asks for the
 * repaint, so a click and a change from the host take the same path. Both share one vertical
 * layout, and only the body band answers clicks.
 */
#include "Commandes.h"

#include "Theme.h"

#include "../processor/Parametres.h"

#include <cmath>

namespace
{
// Both controls: caption band on top, the body in 22 <= y < 54, one line of explanation below.
constexpr float hautCorps = 22.0f;
constexpr float hauteurCorps = 32.0f;

// Half open: y = 22 is in the body, y = 54 is not.
bool dansBandeCorps (float y)
{
    return y >= hautCorps && y < hautCorps + hauteurCorps;
}

// Captions are the host's names in capitals.
juce::String enCapitales (const char* nom)
{
    // This String constructor expects plain ASCII, so the names passed here have to be free of
    // accents.
    return juce::String (nom).toUpperCase();
}

void dessinerTitre (juce::Graphics& g, const juce::Component& c, const juce::String& titre)
{
    g.setColour (velouta::paletteActuelle->texte);
    g.setFont (velouta::police (11.5f, true).withExtraKerningFactor (velouta::espacement));
    g.drawText (titre,
                0,
                0,
                c.getWidth(),
                std::min (c.getHeight(), 16),
                juce::Justification::centred,
                true);
}
} // namespace

VeloutaEditor::Interrupteur::Interrupteur (juce::RangedAudioParameter& p)
    : attache (p,
               [this] (float valeur)
               {
                   // The value comes in the parameter's own range, 0 or 1 for a switch, so 0.5
                   // separates the two.
                   allume = valeur > 0.5f;
                   repaint();
               })
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Redrawn only on its value or the hover; every other repaint blits it.
    setBufferedToImage (true);
    // Called last, once the members the callback writes to exist, so that the first paint shows
    // the parameter's current value.
    attache.actualiser();
}

void VeloutaEditor::Interrupteur::mouseEnter (const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void VeloutaEditor::Interrupteur::mouseExit (const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

// Only the place of release is tested, not that of the press. The opposite of allume is sent, and
// allume itself changes when the attachment calls back.
void VeloutaEditor::Interrupteur::mouseUp (const juce::MouseEvent& e)
{
    // Released on the caption or beside the body: the press was not meant for the switch.
    if (e.position.x >= 0.0f && e.position.x < (float)getWidth() && dansBandeCorps (e.position.y))
        attache.poserEnGeste (allume ? 0.0f : 1.0f);
}

void VeloutaEditor::Interrupteur::paint (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const float w = (float)getWidth();
    dessinerTitre (g, *this, enCapitales (velouta::PARAMETRES[velouta::iEcoute].nom));

    g.setColour (survol ? pal.surfaceSurvol : pal.surface);
    g.fillRoundedRectangle (0.0f, hautCorps, w, hauteurCorps, 7.0f);
    g.setColour (allume ? pal.accent.withAlpha ((juce::uint8)0xcc) : pal.contour);
    g.drawRoundedRectangle (
        0.5f, hautCorps + 0.5f, std::max (w - 1.0f, 0.0f), hauteurCorps - 1.0f, 7.0f, 1.0f);

    if (allume)
    {
        g.setColour (pal.voyant.withAlpha ((juce::uint8)0x40));
        // Halo and lamp share the centre (20, 38), the middle of the body's height: 11 + 9 and
        // 15.5 + 4.5 across, 29 + 9 and 33.5 + 4.5 down.
        g.fillEllipse (11.0f, 29.0f, 18.0f, 18.0f);
    }
    g.setColour (allume ? pal.voyant : pal.voyantEteint);
    g.fillEllipse (15.5f, 33.5f, 9.0f, 9.0f);

    g.setColour (allume ? pal.texte : pal.texteSecondaire);
    g.setFont (velouta::police (12.0f, true));
    g.drawText (allume ? juce::String::fromUTF8 ("En service") : juce::String::fromUTF8 ("Éteint"),
                juce::Rectangle<float> (34.0f, hautCorps, std::max (w - 34.0f, 0.0f), hauteurCorps),
                juce::Justification::centredLeft,
                true);

    g.setColour (allume ? pal.texteActif : pal.texteDiscret);
    g.setFont (velouta::police (10.5f, false));
    // The box is 10 pixels wider than the control on each side, so the centred text is shortened
    // only beyond w + 20. It ends at y = 71, which the control's height has to allow for.
    g.drawText (juce::String::fromUTF8 ("n'écouter que les « s »"),
                juce::Rectangle<float> (-10.0f, 58.0f, w + 20.0f, 13.0f),
                juce::Justification::centred,
                true);
}

VeloutaEditor::Selecteur::Selecteur (juce::RangedAudioParameter& p)
    : parametre (p)
    , attache (p,
               [this] (float valeur)
               {
                   // An index above 0 counts as 1, so choix stays 0 or 1 and matches one of the
                   // two painted segments.
                   choix = juce::roundToInt (valeur) > 0 ? 1 : 0;
                   repaint();
               })
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Redrawn only on its value or the hover; every other repaint blits it.
    setBufferedToImage (true);
    attache.actualiser();
}

// Returns the segment under the point, 0 or 1, or -1 outside the body band and in the 6-pixel
// margins. At a width of 212, h is 100: segment 0 covers x from 6 up to 106, and x = 106 itself
// belongs to segment 1. paint uses the same margins and h, so change them together.
int VeloutaEditor::Selecteur::segmentA (juce::Point<float> point) const
{
    if (!dansBandeCorps (point.y))
        return -1;
    const float h = (float)(getWidth() - 12) / 2.0f;
    for (int i = 1; i >= 0; --i)
    {
        const float gauche = 6.0f + (float)i * h;
        if (point.x >= gauche && point.x < gauche + h)
            return i;
    }
    return -1;
}

void VeloutaEditor::Selecteur::mouseMove (const juce::MouseEvent& e)
{
    const int s = segmentA (e.position);
    // Repainting only when the segment changes matters here: each repaint redraws the buffered
    // image, and moves come in a stream.
    if (s != survol)
    {
        survol = s;
        repaint();
    }
}

void VeloutaEditor::Selecteur::mouseExit (const juce::MouseEvent&)
{
    survol = -1;
    repaint();
}

// Acts on the press, unlike the switch, which waits for the release. A press outside both segments
// opens no gesture, so each begin has its end.
void VeloutaEditor::Selecteur::mouseDown (const juce::MouseEvent& e)
{
    const int s = segmentA (e.position);
    if (s < 0)
        return;
    // A full gesture even when the value does not change, so the host hears the press.
    attache.commencerGeste();
    // Sent straight to the parameter, because the attachment does not send a value equal to the
    // current one. setValueNotifyingHost takes 0 to 1, hence the conversion from the index.
    parametre.setValueNotifyingHost (parametre.convertTo0to1 ((float)s));
    attache.finirGeste();
}

void VeloutaEditor::Selecteur::paint (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const float W = (float)(getWidth() - 12);
    const float h = W / 2.0f;
    const auto& mode = velouta::PARAMETRES[velouta::iMode];
    dessinerTitre (g, *this, enCapitales (mode.nom));

    g.setColour (pal.surface);
    g.fillRoundedRectangle (6.0f, hautCorps, W, hauteurCorps, 7.0f);

    // In the order of the mode parameter's choices: index i picks the label, the explanation and
    // the value that mouseDown sends.
    static const char* const explications[] = {"seulement l'aigu des « s »",
                                               "toute la voix pendant le « s »"};
    for (int i = 0; i < 2; ++i)
    {
        const float x = 6.0f + (float)i * h;
        const juce::Rectangle<float> pilule (x + 2.0f, 24.0f, std::max (h - 4.0f, 0.0f), 28.0f);
        juce::Colour couleurEtiquette = pal.texteSecondaire;
        // The chosen segment is tested first, so hovering over it changes nothing.
        if (choix == i)
        {
            g.setGradientFill (juce::ColourGradient (velouta::turquoiseClair,
                                                     x,
                                                     hautCorps,
                                                     velouta::turquoiseFonce,
                                                     x + h,
                                                     hautCorps + hauteurCorps,
                                                     false));
            g.fillRoundedRectangle (pilule, 5.5f);
            couleurEtiquette = juce::Colour (0xff031110);
        }
        else if (survol == i)
        {
            g.setColour (pal.surfaceSurvol.withAlpha ((juce::uint8)0xb2));
            g.fillRoundedRectangle (pilule, 5.5f);
            couleurEtiquette = pal.texte;
        }

        g.setColour (couleurEtiquette);
        g.setFont (velouta::police (11.0f, true).withExtraKerningFactor (velouta::espacement));
        g.drawText (enCapitales (mode.choix[(size_t)i]),
                    juce::Rectangle<float> (x, hautCorps, h, hauteurCorps),
                    juce::Justification::centred,
                    true);

        g.setColour (choix == i ? pal.texteActif : pal.texteDiscret);
        g.setFont (velouta::police (10.5f, false));
        // Each box overhangs its segment by 6 pixels on both sides, which takes in the margins: at
        // a width of 212 they run from 0 to 112 and from 100 to 212, overlapping by 12 in the
        // middle.
        g.drawText (juce::String::fromUTF8 (explications[i]),
                    juce::Rectangle<float> (x - 6.0f, 58.0f, h + 12.0f, 13.0f),
                    juce::Justification::centred,
                    true);
    }

    g.setColour (pal.contour);
    g.drawRoundedRectangle (
        6.5f, hautCorps + 0.5f, std::max (W - 1.0f, 0.0f), hauteurCorps - 1.0f, 7.0f, 1.0f);
}
