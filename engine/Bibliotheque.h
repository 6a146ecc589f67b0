#pragma once

// The C library's functions the loop calls, as it takes them: by shorter paths that give the
// library's very bits (the tests compare them), for the cost of the library's own checks alone.

#include "EnLigne.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__GLIBC__)
// The C library's exp and log are their cores behind wrappers that only look for a case to report
// in errno. The cores are still exported under their older names, and they are the very functions
// the wrappers call.
extern "C" double __exp_finite (double);
extern "C" double __log_finite (double);
__asm__(".symver __exp_finite,__exp_finite@GLIBC_2.15");
__asm__(".symver __log_finite,__log_finite@GLIBC_2.15");
#endif

namespace velouta::bibliotheque
{

// std::exp, and std::log of a positive normal x.
#if defined(__GLIBC__)
VELOUTA_EN_LIGNE double exponentielle (double x)
{
    return __exp_finite (x);
}
VELOUTA_EN_LIGNE double logarithme (double x)
{
    return __log_finite (x);
}
#else
VELOUTA_EN_LIGNE double exponentielle (double x)
{
    return std::exp (x);
}
VELOUTA_EN_LIGNE double logarithme (double x)
{
    return std::log (x);
}
#endif

// std::log10 of a positive normal x (what the law's logarithms are given), composed as the C
// library composes it: the natural logarithm of the mantissa brought into [0.5, 2), and the
// exponent's share in two parts. The same bits (the tests hold it to std::log10), without the
// library's wrapper and checks.
VELOUTA_EN_LIGNE double log10Normal (double x)
{
    constexpr double ivln10 = 4.34294481903251816668e-01;
    constexpr double log10De2Haut = 3.01029995663611771306e-01;
    constexpr double log10De2Bas = 3.69423907715893078616e-13;
    const uint64_t bits = std::bit_cast<uint64_t> (x);
    const int k = int (bits >> 52) - 1023;
    const int i = k < 0 ? 1 : 0;
    const uint64_t mantisse = (bits & 0x000fffffffffffffu) | uint64_t (0x3ff - i) << 52;
    const double y = double (k + i);
    const double z = y * log10De2Bas + ivln10 * logarithme (std::bit_cast<double> (mantisse));
    return z + y * log10De2Haut;
}

} // namespace velouta::bibliotheque
