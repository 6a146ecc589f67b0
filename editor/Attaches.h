#pragma once

// The window's controls kept in step with their parameters. A parameter calls its listeners on
// whichever thread changed it, the host's audio thread included (a VST3 host's automation, an LV2
// control port); the framework's attachments answer there by posting a message to the message
// thread, and posting one allocates and locks on the audio thread. These attachments do nothing
// on any thread but the message thread: a change made elsewhere is noted in a flag, and the value
// read on the message thread at the next turn of a 30 Hz timer. A change made on the message
// thread shows at once, as with the framework's.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

class AttacheParametre final : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    // surValeur receives the value in the parameter's own range, on the message thread.
    AttacheParametre (juce::RangedAudioParameter& parametre, std::function<void (float)> surValeur);
    ~AttacheParametre() override;

    // Hands the current value to the control now.
    void actualiser();

    // From the control, values in the parameter's own range; a value equal to the current one
    // is not sent.
    void poserEnGeste (float valeur);
    void commencerGeste();
    void poserDansGeste (float valeur);
    void finirGeste();

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;

    juce::RangedAudioParameter& parametre;
    std::function<void (float)> surValeur;
    std::atomic<bool> aRelire {false};
    // The framework's message thread, the one allowed to move the controls at once, read while the
    // window is built: a host may build it from a thread of its own that holds the message
    // manager's lock.
    const juce::Thread::ThreadID filMessages =
        juce::MessageManager::getInstance()->getCurrentMessageThread();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AttacheParametre)
};

// A slider on a parameter: its range, steps, skew and texts are the parameter's, a drag is one
// gesture for the host, and it follows the parameter as above.
class AttacheCurseur final : private juce::Slider::Listener
{
public:
    AttacheCurseur (juce::RangedAudioParameter& parametre, juce::Slider& curseur);
    ~AttacheCurseur() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { attache.commencerGeste(); }
    void sliderDragEnded (juce::Slider*) override { attache.finirGeste(); }

    juce::Slider& curseur;
    AttacheParametre attache;
    bool enMiseAJour = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AttacheCurseur)
};
