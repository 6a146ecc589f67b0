#pragma once

// The live screen between the header and the controls: on the left the voice's spectrum with the
// sibilant zone and what is being carved out of it, on the right the last seconds of sibilance
// against the threshold and the reduction applied. It analyses nothing while painting: the
// editor's timer feeds its analysis through majAffichage, and its views draw what that left.

#include "../processor/PluginProcessor.h"
#include "AnalyseEcran.h"
#include "EchellesEcran.h"
#include "PluginEditor.h"
#include "VueHistorique.h"
#include "VueSpectre.h"

class VeloutaEditor::Ecran : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Ecran (VeloutaProcessor& processeur);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One refresh tick's worth of display state, from the processor's measurements and
    // parameters. True when what the screen shows changed and it needs repainting.
    bool majAffichage();

    // The processor's rate, or 48 kHz before it has been prepared.
    double frequenceEchantillonnage() const;

    VeloutaProcessor& processeur;
    // The spectrum's samples are kept for as long as the screen shows them.
    velouta::Mesures::Suivi suiviAnneau {processeur.mesures(), velouta::Mesures::fluxAnneau};
    velouta::AnalyseEcran analyse;
    velouta::EchellesEcran echelles;
    velouta::VueSpectre vueSpectre {echelles};
    velouta::VueHistorique vueHistorique {echelles, processeur.mesures()};

    // Frame, background, sibilant zone, grids, scales, titles and legend at the device
    // resolution, over the window's own picture in the rounded corners (so the screen is
    // opaque and the window is not painted under it), with what they were drawn for: the
    // zone moves with FREQUENCY and brightens with Listen, the rest follows the size, the
    // palette, the scale and the window's picture.
    juce::Image fixe;
    int versionFond = -1;
    const velouta::Palette* paletteFixe = nullptr;
    float echelleFixe = 0.0f;
    float frequenceFixe = 0.0f;
    bool ecouteFixe = false;

private:
    void dessinerFixe (juce::Graphics& g, const velouta::Reglages& r);
    void peindreFixe (juce::Graphics& g, const velouta::Reglages& r);
    void peindreCadre (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ecran)
};
