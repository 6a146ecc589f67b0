/*
 * Draws the live screen in two tiers: a cached picture of the parts that seldom change, then the
 * curves, marker, reading and bubbles over it at each paint. majAffichage advances the analysis
 * and paint only reads its result. A resize recomputes the scales and drops both the spectrum and
 * the cached picture.
 */
#include "Ecran.h"

#include "LegendeEcran.h"
#include "Theme.h"

#include <algorithm>

VeloutaEditor::Ecran::Ecran (VeloutaProcessor& p)
    : processeur (p)
{
    // Its picture carries the window's backdrop in its corners: the 30 Hz repaints then never
    // reach the window behind it.
    setOpaque (true);
}

double VeloutaEditor::Ecran::frequenceEchantillonnage() const
{
    const double fe = processeur.frequenceEchantillonnagePreparee();
    return fe > 0.0 ? fe : 48000.0;
}

void VeloutaEditor::Ecran::resized()
{
    echelles = velouta::EchellesEcran::pour ((float)getWidth(), (float)getHeight());
    analyse.effacerSpectre();
    // An empty image fails the validity test in dessinerFixe, so the next paint redraws it with
    // the new scales.
    fixe = {};
}

bool VeloutaEditor::Ecran::majAffichage()
{
    return analyse.maj (processeur.mesures(), processeur.reglages(), frequenceEchantillonnage());
}

void VeloutaEditor::Ecran::paint (juce::Graphics& g)
{
    // One copy of the parameters serves the whole paint, so every layer agrees on frequency and
    // threshold even if the host moves them meanwhile.
    const auto r = processeur.reglages();
    const float R = analyse.reductionAffichee;
    dessinerFixe (g, r);
    vueSpectre.dessiner (g, analyse.spectre, R, r, frequenceEchantillonnage());
    vueSpectre.dessinerMarqueur (g, r.frequence);
    // The history has to be drawn before the bubbles: its result helps decide whether the hint to
    // play a voice is shown.
    const bool entendu = vueHistorique.dessiner (g, r.seuil);
    velouta::dessinerLecture (g, *this, R);
    velouta::dessinerBulles (g, echelles.zoneSpectre, r.ecoute, entendu || R > 0.0f);
}

void VeloutaEditor::Ecran::dessinerFixe (juce::Graphics& g, const velouta::Reglages& r)
{
    const float echelle = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float)getWidth() * echelle);
    const int h = juce::roundToInt ((float)getHeight() * echelle);
    if (w < 1 || h < 1)
        return;

    auto* editeur = findParentComponentOfClass<VeloutaEditor>();
    const juce::Image dessous = editeur != nullptr ? editeur->calqueA (echelle) : juce::Image();
    // Read after calqueA, so that if the call renews the window's picture, the version belongs to
    // the new one.
    const int version = editeur != nullptr ? editeur->versionCalque : -1;
    // Everything the picture depends on is compared here. A new input to peindreFixe must join
    // this test and the copies below, or the screen keeps showing a stale picture.
    if (!fixe.isValid() || fixe.getWidth() != w || fixe.getHeight() != h ||
        echelleFixe != echelle || paletteFixe != velouta::paletteActuelle ||
        frequenceFixe != r.frequence || ecouteFixe != r.ecoute || versionFond != version)
    {
        paletteFixe = velouta::paletteActuelle;
        echelleFixe = echelle;
        frequenceFixe = r.frequence;
        ecouteFixe = r.ecoute;
        versionFond = version;
        fixe = juce::Image (dessous.isValid() ? juce::Image::RGB : juce::Image::ARGB, w, h, true);
        juce::Graphics gf (fixe);
        // The window's picture is already in device pixels, so it is placed before the scale is
        // added. A screen at x = 20 with scale 2 shifts it by -40.
        if (dessous.isValid())
            gf.drawImageAt (dessous,
                            -juce::roundToInt ((float)getX() * echelle),
                            -juce::roundToInt ((float)getY() * echelle));
        gf.addTransform (juce::AffineTransform::scale (echelle));
        peindreFixe (gf, r);
    }
    juce::Graphics::ScopedSaveState etat (g);
    // Images are drawn with the context's current opacity, so it is reset first.
    g.setOpacity (1.0f);
    // The factor comes from the rounded size, not from 1 / echelle: 101 wide at 1.25 gives 126
    // pixels, and 101 / 126 fills the width exactly.
    g.drawImageTransformed (
        fixe,
        juce::AffineTransform::scale ((float)getWidth() / (float)w, (float)getHeight() / (float)h));
}

void VeloutaEditor::Ecran::peindreFixe (juce::Graphics& g, const velouta::Reglages& r)
{
    // The frame goes first, since its background fills the whole screen and would cover the grids
    // and the legend.
    peindreCadre (g);
    vueSpectre.peindreGrille (g, r);
    vueHistorique.peindreGrilleEcart (g);
    vueHistorique.peindreGrilleReduction (g);
    velouta::dessinerLegende (g, *this);
}

void VeloutaEditor::Ecran::peindreCadre (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const float W = (float)getWidth();
    const float H = (float)getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (pal.ecranHaut, 0.0f, pal.ecranBas, H));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
    g.setColour (pal.cadre);
    g.drawRoundedRectangle (
        0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 10.0f, 1.0f);
}
