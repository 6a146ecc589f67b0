#pragma once

// Helpers for the editor's tests: a real editor on a real processor, synthesized mouse events,
// and a recorder of what the host hears from the parameters.

#include "Aides.h"
#include "editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace aides
{

// An editor opened the way a host opens one, and closed the same way.
struct Fenetre
{
    explicit Fenetre (VeloutaProcessor& p)
        : processeur (p)
        , editeur (dynamic_cast<VeloutaEditor*> (p.createEditorIfNeeded()))
    {
    }

    ~Fenetre() { processeur.editorBeingDeleted (editeur.get()); }

    VeloutaEditor* operator->() const { return editeur.get(); }
    VeloutaEditor& operator*() const { return *editeur; }

    VeloutaProcessor& processeur;
    std::unique_ptr<VeloutaEditor> editeur;
};

// A mouse event on c at p (c's coordinates), pressed at depart.
inline juce::MouseEvent souris (juce::Component& c,
                                juce::Point<float> p,
                                juce::Point<float> depart,
                                juce::ModifierKeys touches = juce::ModifierKeys::leftButtonModifier,
                                int clics = 1)
{
    const auto maintenant = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             p,
                             touches,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &c,
                             &c,
                             maintenant,
                             depart,
                             maintenant,
                             clics,
                             p != depart);
}

// A press at depart and a release at arrivee, with one drag in between when they differ.
inline void cliquer (juce::Component& c, juce::Point<float> depart, juce::Point<float> arrivee)
{
    c.mouseDown (souris (c, depart, depart));
    if (arrivee != depart)
        c.mouseDrag (souris (c, arrivee, depart));
    c.mouseUp (souris (c, arrivee, depart, juce::ModifierKeys()));
}

inline void cliquer (juce::Component& c, juce::Point<float> ici)
{
    cliquer (c, ici, ici);
}

// What the host hears from the processor: value changes and gestures, per parameter index.
struct Hote : juce::AudioProcessorListener
{
    explicit Hote (juce::AudioProcessor& p)
        : processeur (p)
    {
        processeur.addListener (this);
    }

    ~Hote() override { processeur.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int indice, float) override
    {
        if (indice == suivi)
            ++changements;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int indice) override
    {
        if (indice == suivi)
            ++debuts;
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int indice) override
    {
        if (indice == suivi)
            ++fins;
    }

    void suivre (juce::AudioProcessorValueTreeState& arbre, const char* id)
    {
        suivi = arbre.getParameter (id)->getParameterIndex();
        changements = debuts = fins = 0;
    }

    juce::AudioProcessor& processeur;
    int suivi = -1;
    int changements = 0;
    int debuts = 0;
    int fins = 0;
};

} // namespace aides
