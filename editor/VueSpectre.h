#pragma once

// The live screen's left plot: the voice's spectrum, the sibilant zone from FREQUENCY up, what
// the reduction carves out of it and the marker at FREQUENCY.

#include "EchellesEcran.h"

#include <vector>

namespace velouta
{

class VueSpectre
{
public:
    explicit VueSpectre (const EchellesEcran& echellesEcran)
        : echelles (echellesEcran)
    {
    }

    // The zone, the grid, the scales and the title: the part that only moves with FREQUENCY
    // and Listen.
    void peindreGrille (juce::Graphics& g, const Reglages& r) const;

    // The spectrum's columns and what the reduction R takes off them at the rate fe.
    void dessiner (juce::Graphics& g,
                   const std::vector<float>& spectre,
                   float R,
                   const Reglages& r,
                   double fe) const;

    void dessinerMarqueur (juce::Graphics& g, float F) const;

private:
    // The voice's area and line, the band carved out of it and its lower contour, in the
    // plot's coordinates.
    struct Traces
    {
        juce::Path aire, ligne, contour, bande;
    };
    Traces tracer (const std::vector<float>& spectre, float R, const Reglages& r, double fe) const;

    const EchellesEcran& echelles;
};

} // namespace velouta
