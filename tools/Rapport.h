#pragma once

// The run's report for scripts: one JSON object, one entry per file, with the same figures as
// the printed summaries.

#include "Lot.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace velouta
{

juce::var rapport (const Plan& plan, const std::vector<Bilan>& bilans);

} // namespace velouta
