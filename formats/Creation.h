#pragma once

// Which processor the framework's wrapper made. A format layer around the framework's wrapper
// sets this hook for the time of one instantiation, on the instantiating thread: the wrapper
// keeps its processor private, and the layer needs its parameters.

#include <functional>

namespace juce
{
class AudioProcessor;
}

namespace velouta
{
inline thread_local std::function<void (juce::AudioProcessor&)> surCreationProcesseur;
}
