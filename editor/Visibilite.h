#pragma once

// Below this many dB a reduction is no reduction for the eye: the live screen's readout and lane
// and the rendered picture all drop it, so they never disagree on whether a step was reduced.

namespace velouta
{
inline constexpr float reductionVisible = 0.05f;
} // namespace velouta
