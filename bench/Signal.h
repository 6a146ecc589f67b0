#pragma once

// A voice-like stereo test signal for the benches: a low vowel-ish tone plus bursts of
// sibilant-band noise, loud enough that the reduction is active through most of it.

#include <cmath>
#include <random>
#include <vector>

namespace banc
{

inline std::vector<std::vector<float>> voixSibilante (int n, double fe)
{
    std::vector<std::vector<float>> canaux (2, std::vector<float> ((size_t)n));
    std::mt19937 gen (7);
    std::uniform_real_distribution<float> loi (-1.0f, 1.0f);
    float precedent = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fe;
        // First difference of white noise: a crude treble tilt, enough to trip the detector.
        const float blanc = loi (gen);
        const float aigu = (blanc - precedent) * 0.25f;
        precedent = blanc;
        const float voyelle = 0.2f * (float)std::sin (2.0 * M_PI * 180.0 * t);
        canaux[0][(size_t)i] = voyelle + aigu;
        canaux[1][(size_t)i] = 0.9f * voyelle + aigu;
    }
    return canaux;
}

} // namespace banc
