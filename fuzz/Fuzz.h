#pragma once

// What the fuzz targets share: the framework started once for the whole run, and a failed
// property stopping the run with the input kept, as a crash would.

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz
{

// Started by hand and stopped by arreter(), registered with atexit once everything the target
// made exists: the framework's own statics, created along the way, must outlive its shutdown.
inline juce::ScopedJuceInitialiser_GUI* juce = nullptr;

inline void demarrerJuce()
{
    juce = new juce::ScopedJuceInitialiser_GUI();
}

inline void arreterJuce()
{
    delete juce;
    juce = nullptr;
}

// Delivers what the framework has queued (parameter notifications, async updates), so that
// nothing piles up over a long run.
inline void viderMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

[[noreturn]] inline void echec (const char* texte)
{
    std::fprintf (stderr, "velouta-fuzz : %s\n", texte);
    std::abort();
}

} // namespace fuzz
