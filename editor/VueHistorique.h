#pragma once

// The live screen's right plot: the last seconds of sibilance against the threshold, and the
// reduction lane under it, read from the measurement store's history.

#include "EchellesEcran.h"

namespace velouta
{

class VueHistorique
{
public:
    VueHistorique (const EchellesEcran& echellesEcran, const Mesures& mesuresProcesseur)
        : echelles (echellesEcran)
        , mesures (mesuresProcesseur)
    {
    }

    // The grids, scales and titles of the history and of the lane.
    void peindreGrilleEcart (juce::Graphics& g) const;
    void peindreGrilleReduction (juce::Graphics& g) const;

    // The columns and the threshold line at S; true when the history heard any input at all.
    bool dessiner (juce::Graphics& g, float S) const;

private:
    // The history's columns against the threshold line at yS: the sibilance below and above it,
    // the reduction lane, and the loudest input they saw: none at all brings back the hint to
    // play a voice.
    struct Colonnes
    {
        juce::RectangleList<float> dessous, dessus, reduction;
        float creteEntree = 0.0f;
    };
    Colonnes relever (float yS) const;
    void dessinerSeuil (juce::Graphics& g, float S, float yS) const;

    const EchellesEcran& echelles;
    const Mesures& mesures;
};

} // namespace velouta
