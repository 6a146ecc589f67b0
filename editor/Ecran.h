#pragma once

// The live screen between the header and the controls: on the left the voice's spectrum with the
// sibilant zone and what is being carved out of it, on the right the last seconds of sibilance
// against the threshold and the reduction applied. It analyses nothing while painting: the
// editor's timer feeds it through majAffichage.

#include "../processor/PluginProcessor.h"
#include "PluginEditor.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

class VeloutaEditor::Ecran : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Ecran (VeloutaProcessor& processeur);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One refresh tick's worth of display state, from the processor's measurements and
    // parameters. True when what the screen shows changed and it needs repainting.
    bool majAffichage();

    // What the reduction R (dB, held) takes off at f, in dB (0 or below), for these settings at
    // the rate fe: a steep shelf at FREQUENCY in Split, flat in Wide, diluted by MIX.
    static float estimation (float R, double f, const velouta::Reglages& r, double fe);

    // The scales of the three plots.
    float xFrequence (double f) const;
    float yNiveau (float db) const;
    float yEcart (float db) const;

    // The processor's rate, or 48 kHz before it has been prepared.
    double frequenceEchantillonnage() const;

    static constexpr int ordreFft = 12;
    static constexpr int tailleFft = 1 << ordreFft;
    static constexpr int colonnes = 548;

    // analyser takes the newest tailleFft samples from K ^ tailleFft: K - tailleFft only when the
    // ring holds exactly two transforms.
    static_assert (velouta::Mesures::tailleAnneau == 2 * tailleFft);

    // The history column runs from gaucheHistorique to margeHistorique short of the right edge,
    // one 10 ms step a pixel: at the window's width, the stored history must cover it.
    static constexpr int gaucheHistorique = 644;
    static constexpr int margeHistorique = 16;
    static constexpr int pasAffiches =
        VeloutaEditor::largeur - 2 * VeloutaEditor::marge - gaucheHistorique - margeHistorique;
    static_assert (velouta::Mesures::tailleHistorique >= pasAffiches);

    VeloutaProcessor& processeur;
    juce::dsp::FFT fft {ordreFft};
    std::vector<float> fenetre;
    std::vector<float> donneesFft;
    std::vector<float> spectre;
    std::vector<float> trame;
    int dernierePositionAnneau = -1;
    int toursInchanges = 0;
    int dernierePositionHistorique = -1;
    float reductionAffichee = 0.0f;
    velouta::Reglages reglages;
    juce::Rectangle<float> zoneSpectre;
    juce::Rectangle<float> zoneDroite;
    juce::Rectangle<float> zoneEcart;
    juce::Rectangle<float> zoneReduction;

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
    void peindreGrilleSpectre (juce::Graphics& g, const velouta::Reglages& r);
    void peindreGrilleEcart (juce::Graphics& g);
    void peindreGrilleReduction (juce::Graphics& g);
    void analyser (int K);
    void transformer (int K);
    // The strongest bin under column i of w, or the power-interpolated pair when the column is
    // narrower than a bin: a fine peak must not vanish between columns.
    static float magnitudeColonne (const float* m, int i, float w, double binsParHz);
    void lisserTrame();
    void dessinerSpectre (juce::Graphics& g, const velouta::Reglages& r, double fe);
    // The voice's area and line, the band carved out of it and its lower contour, in the
    // spectrum plot's coordinates.
    struct TracesSpectre
    {
        juce::Path aire, ligne, contour, bande;
    };
    TracesSpectre tracerSpectre (const velouta::Reglages& r, double fe) const;
    void dessinerMarqueur (juce::Graphics& g, float F);
    bool dessinerHistorique (juce::Graphics& g, float S);
    // The history's columns against the threshold line at yS: the sibilance below and above it,
    // the reduction lane, and the loudest input they saw: none at all brings back the hint to
    // play a voice.
    struct ColonnesHistorique
    {
        juce::RectangleList<float> dessous, dessus, reduction;
        float creteEntree = 0.0f;
    };
    ColonnesHistorique releverHistorique (float yS) const;
    void dessinerSeuil (juce::Graphics& g, float S, float yS);
    void dessinerLegende (juce::Graphics& g);
    void dessinerLecture (juce::Graphics& g, float R);
    void dessinerBulles (juce::Graphics& g, bool ecoute, bool actif);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ecran)
};
