#pragma once

// The C library's functions the loop calls by a shorter path than the library's own, where that
// path gives the library's very bits (the tests compare them).

#include "EnLigne.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace velouta::bibliotheque
{

// std::log10 of a positive normal x (what the law's logarithms are given), composed as the C
// library composes it: the natural logarithm of the mantissa brought into [0.5, 2), and the
// exponent's share in two parts. The same bits (the tests hold it to std::log10), without the
// library's wrapper and checks.
VELOUTA_EN_LIGNE double log10Normal (double x)
{
    constexpr double ivln10 = 4.34294481903251816668e-01;
    constexpr double log10De2Haut = 3.01029995663611771306e-01;
    constexpr double log10De2Bas = 3.69423907715893078616e-13;
    // The exponent k and the library's shift i (1 below 1.0) taken together: y = k + i, and the
    // mantissa is x with y taken off its exponent.
    const uint64_t bits = std::bit_cast<uint64_t> (x);
    const int e = int (bits >> 52); // x is positive: no sign bit
    const int64_t ki = e - (e >= 1023 ? 1023 : 1022);
    const uint64_t mantisse = bits - (uint64_t (ki) << 52);
    const double y = double (ki);
    const double z = y * log10De2Bas + ivln10 * std::log (std::bit_cast<double> (mantisse));
    return z + y * log10De2Haut;
}

} // namespace velouta::bibliotheque
