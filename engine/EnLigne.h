#pragma once

// The loop's helpers are forced inline, so that a caller compiled for wider instructions (the
// AVX build of the loop) gets them in that encoding too.
#define VELOUTA_EN_LIGNE [[gnu::always_inline]] inline
// The same for a lambda, whose attribute goes after its parameters.
#define VELOUTA_LAMBDA_EN_LIGNE __attribute__ ((always_inline))
