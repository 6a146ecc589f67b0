#pragma once

// Test signals shared by the engine, processor and analysis tests.

#include <cstdint>
#include <vector>

namespace signaux
{

std::vector<float>
sinus (double frequence, double frequenceEchantillonnage, int n, float amplitude = 0.5f);

// White noise, uniform in [-amplitude, amplitude], reproducible from its seed.
std::vector<float> bruit (int n, float amplitude, uint32_t graine = 1);

std::vector<float> impulsion (int n, int position, float amplitude = 1.0f);

// Noise band-limited to [bas, haut] Hz (brick-wall in the frequency domain), scaled to the
// given RMS level. n is rounded up to a power of two internally and cut back.
std::vector<float> bruitBande (double bas,
                               double haut,
                               double frequenceEchantillonnage,
                               int n,
                               float rms,
                               uint32_t graine = 1);

// A quiet voice-like signal: a low body with 100 ms sibilant bursts every 200 ms, quiet enough
// for the detector's absolute floors to bind, where how stereo channels are weighted shows.
std::vector<float> voixCalme (int n, double frequenceEchantillonnage, uint32_t graine);

// A quadrature pair (sine on channel 0, cosine on channel 1): its mean power over the two
// channels is constant, so detectors settle to an exact steady value with no ripple.
struct Stereo
{
    std::vector<float> gauche, droite;
};
Stereo quadrature (double frequence, double frequenceEchantillonnage, int n, float amplitude);
Stereo somme (const Stereo& a, const Stereo& b);

// Amplitude of the component at frequence over x[0..n) (single-bin DFT).
double amplitudeA (const float* x, int n, double frequence, double frequenceEchantillonnage);

double rms (const float* x, int n);
double decibels (double lineaire);

} // namespace signaux
