/*
 * Builds sample buffers from formulas or seeded generators, and measures level and single
 * frequencies in the same linear units. The functions share no state, so a signal depends on its
 * arguments alone. The voice-like signal is made of two band-limited noises, each scaled with the
 * RMS measure.
 */
#include "Signaux.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>

namespace signaux
{

std::vector<float> sinus (double f, double fe, int n, float amplitude)
{
    std::vector<float> x ((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] =
            amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * f * i / fe);
    return x;
}

std::vector<float> bruit (int n, float amplitude, uint32_t graine)
{
    std::mt19937 gen (graine);
    std::uniform_real_distribution<float> loi (-amplitude, amplitude);
    std::vector<float> x ((size_t)n);
    for (auto& v : x)
        v = loi (gen);
    return x;
}

std::vector<float> impulsion (int n, int position, float amplitude)
{
    std::vector<float> x ((size_t)n, 0.0f);
    if (position >= 0 && position < n)
        x[(size_t)position] = amplitude;
    return x;
}

std::vector<float>
bruitBande (double bas, double haut, double fe, int n, float niveauRms, uint32_t graine)
{
    int ordre = 1;
    // Finds the smallest power of two that holds n, from 2 up: n = 4800 gives order 13, a size of
    // 8192.
    while ((1 << ordre) < n)
        ++ordre;
    const int taille = 1 << ordre;
    juce::dsp::FFT fft (ordre);
    std::vector<juce::dsp::Complex<float>> spectre ((size_t)taille), temps ((size_t)taille);
    std::mt19937 gen (graine);
    std::uniform_real_distribution<float> phase (0.0f, juce::MathConstants<float>::twoPi);
    // Bin 0 and the middle bin are skipped, so the noise has no constant offset.
    for (int k = 1; k < taille / 2; ++k)
    {
        const double f = k * fe / taille;
        if (f >= bas && f <= haut)
        {
            const auto c = std::polar (1.0f, phase (gen));
            spectre[(size_t)k] = c;
            // The mirrored conjugate makes the inverse transform real, so keeping the real part
            // loses nothing.
            spectre[(size_t)(taille - k)] = std::conj (c);
        }
    }
    fft.perform (spectre.data(), temps.data(), true);
    std::vector<float> x ((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] = temps[(size_t)i].real();
    // Measured on the n samples kept, not the whole transform. A band that holds no bin gives
    // silence, left as it is to avoid dividing by zero.
    const double r = rms (x.data(), n);
    if (r > 0.0)
        for (auto& v : x)
            v = (float)(v * niveauRms / r);
    return x;
}

Stereo quadrature (double f, double fe, int n, float amplitude)
{
    Stereo s {std::vector<float> ((size_t)n), std::vector<float> ((size_t)n)};
    for (int i = 0; i < n; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * f * i / fe;
        s.gauche[(size_t)i] = amplitude * (float)std::sin (phase);
        s.droite[(size_t)i] = amplitude * (float)std::cos (phase);
    }
    return s;
}

Stereo somme (const Stereo& a, const Stereo& b)
{
    Stereo s = a;
    // The result has the length of a; past the end of b it is a unchanged. Both channels of a
    // signal must be equally long.
    for (size_t i = 0; i < s.gauche.size() && i < b.gauche.size(); ++i)
    {
        s.gauche[i] += b.gauche[i];
        s.droite[i] += b.droite[i];
    }
    return s;
}

double amplitudeA (const float* x, int n, double f, double fe)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * f * i / fe;
        re += x[i] * std::cos (phase);
        im += x[i] * std::sin (phase);
    }
    // The phase drops out, and 2 / n gives the peak amplitude: a sine of 0.5 over whole cycles
    // reads 0.5.
    return 2.0 * std::sqrt (re * re + im * im) / n;
}

double rms (const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double)x[i] * x[i];
    return n > 0 ? std::sqrt (s / n) : 0.0;
}

double decibels (double v)
{
    // The floor makes silence read -240 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (v, 1.0e-12));
}

std::vector<float> voixCalme (int n, double frequenceEchantillonnage, uint32_t graine)
{
    auto voix = bruitBande (100.0, 2000.0, frequenceEchantillonnage, n, 0.004f, graine);
    // Another seed, so that the two bands do not draw the same phases.
    const auto sifflantes =
        bruitBande (5000.0, 11000.0, frequenceEchantillonnage, n, 0.003f, graine + 1);
    // Samples 0 to 4799 are left alone, 4800 to 9599 get the high band, and so on.
    for (int i = 0; i < n; ++i)
        if ((i / 4800) % 2 == 1)
            voix[(size_t)i] += sifflantes[(size_t)i];
    return voix;
}

} // namespace signaux
