#pragma once

// The loop's helpers are forced inline, so that a caller compiled for wider instructions (the
// AVX build of the loop) gets them in that encoding too.
#define VELOUTA_EN_LIGNE [[gnu::always_inline]] inline
