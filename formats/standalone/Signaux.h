#pragma once

// The framework's Standalone saves its settings only when it quits in order (its window closed,
// or SIGINT from a terminal): SIGTERM (a desktop logout, a service manager) and SIGHUP (its
// terminal closed) end it by their default action, and the audio device and plug-in state
// chosen since the last proper close are lost. This turns those signals into the application's
// own quit request, on the message thread. Saving at every change instead was the other way: but
// the holder tells nobody when the plug-in's state or the device changes, so that meant polling
// the state and rewriting the file; the quit a signal asks for is the one the window's close
// button makes, which also closes the audio device and frees the plug-in in order.

#include <juce_events/juce_events.h>

#include <functional>

namespace velouta::autonome
{

class ArretSurSignal : private juce::Timer
{
public:
    // `quitter` runs on the message thread, once, after the first SIGTERM or SIGHUP. A signal
    // the process inherited as ignored (nohup) is left ignored.
    explicit ArretSurSignal (std::function<void()> quitter);
    ~ArretSurSignal() override;

private:
    void timerCallback() override;

    std::function<void()> quitter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArretSurSignal)
};

} // namespace velouta::autonome
