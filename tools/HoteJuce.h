#pragma once

// What the programs that host the built bundles through the framework's own hosting share:
// finding the one plug-in in a bundle, and the display habits of the framework's X11 windows.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// One bundle's plug-in, ready to instantiate as often as wanted.
struct HoteJuce
{
    juce::String nomFormat; // "VST3" or "LV2"
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;

    std::unique_ptr<juce::AudioPluginInstance>
    creer (double frequenceEchantillonnage, int tailleBlocMax, juce::String& erreur) const;
};

// nomFormat is "vst3" or "lv2"; the bundle must hold exactly one plug-in.
std::optional<HoteJuce>
trouverPlugin (const juce::String& nomFormat, const juce::File& bundle, juce::String& erreur);

// The framework's X11 code asks for window-manager properties that a bare virtual display has
// none of, and Xlib's default handler ends the process on such an error; a host with a display
// ignores them, as the framework's own handler does. Installed before each editor opens, since a
// plug-in's copy of the framework may put the default back when its last window closes.
void tolererErreursX();

// Runs the message loop for that long.
void tourner (int ms);

// The framework's X11 embedding (the LV2 host's editor window) posts callbacks holding a raw
// pointer to itself when the window moves; one still queued when the window is deleted runs on
// freed memory. Hidden first, and the queue emptied, before the window goes.
void fermer (std::unique_ptr<juce::AudioProcessorEditor>& editeur);
