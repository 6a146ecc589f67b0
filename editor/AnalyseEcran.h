#pragma once

// What the live screen shows, worked out from the processor's measurements once per refresh
// tick: the voice's spectrum (the newest half of the ring through a Hann window and an FFT,
// mapped to the plot's columns, smoothed, held a few ticks and let sink), the reduction readout
// and the settings it was worked out for. It draws nothing: the views read it.

#include "../processor/Mesures.h"
#include "../processor/Reglages.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace velouta
{

class AnalyseEcran
{
public:
    static constexpr int ordreFft = 12;
    static constexpr int tailleFft = 1 << ordreFft;
    // The spectrum's columns, one pixel each, from 50 Hz to 20 kHz on a log scale.
    static constexpr int colonnes = 548;
    static constexpr float plancher = -100.0f;

    // analyser takes the newest tailleFft samples from K ^ tailleFft: K - tailleFft only when the
    // ring holds exactly two transforms.
    static_assert (Mesures::tailleAnneau == 2 * tailleFft);

    AnalyseEcran();

    // One refresh tick from the measurements and the settings, at the rate fe. True when what
    // the screen shows changed and it needs repainting; OUTPUT is not compared, the screen does
    // not show it.
    bool maj (const Mesures& mesures, const Reglages& r, double fe);

    // Back to an empty spectrum, as when the screen is laid out anew.
    void effacerSpectre();

    // The lower frequency of column i, the upper one being that of i + 1.
    static double frequenceColonne (int i);

    // What the reduction R (dB, held) takes off at f, in dB (0 or below), for these settings at
    // the rate fe: the engine's shelf at FREQUENCY in Split, flat in Wide, diluted by MIX.
    static float estimation (float R, double f, const Reglages& r, double fe);

    juce::dsp::FFT fft {ordreFft};
    std::vector<float> fenetre;
    std::vector<float> donneesFft;
    // The columns shown, and the last transform's before smoothing.
    std::vector<float> spectre;
    std::vector<float> trame;
    int dernierePositionAnneau = -1;
    int toursInchanges = 0;
    int dernierePositionHistorique = -1;
    float reductionAffichee = 0.0f;
    Reglages reglages;

private:
    void suivreReduction (const Mesures& mesures, int P, bool& change);
    void laisserDescendre (bool& change);
    void analyser (const Mesures& mesures, int K, double fe);
    void transformer (const Mesures& mesures, int K);
    // The strongest bin under column i, or the power-interpolated pair when the column is
    // narrower than a bin: a fine peak must not vanish between columns.
    static float magnitudeColonne (const float* m, int i, double binsParHz);
    void lisserTrame();
};

} // namespace velouta
