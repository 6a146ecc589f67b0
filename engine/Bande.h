#pragma once

// The band the detector hears and the Split shelf lowers: one 4th-order Butterworth high-pass,
// as two state-variable sections tuned by g = tan (pi fc / fe). Its shape is written here once,
// for the engine and for the editor's picture of the shelf.

#include <algorithm>
#include <array>

namespace velouta::bande
{

// Each section's damping, 2 cos (pi / 8) and 2 cos (3 pi / 8): together a Butterworth response.
inline constexpr std::array<double, 2> amortissements {1.8477590650225735, 0.7653668647301796};

// Past this share of the rate the tangent runs away towards the pole at fe / 2: the corner stays
// where the filter still has a shape.
inline constexpr double coinMaxSurFe = 0.45;

// The corner the sections are tuned to for a band starting at frequence.
inline double coin (double frequence, double fe)
{
    return std::min (frequence, coinMaxSurFe * fe);
}

} // namespace velouta::bande
