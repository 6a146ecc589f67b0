#pragma once

// The plug-in window: a fixed 980 x 624 frame that owns and places every widget, explains each
// control in a French tooltip and keeps the light theme in force.

#include "../talvero/decor/Fond.h"
#include "../talvero/theme/Suivi.h"
#include "PlanFenetre.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class VeloutaProcessor;

namespace velouta
{
struct Palette;
}

class VeloutaEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit VeloutaEditor (VeloutaProcessor& processeur);
    ~VeloutaEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // The status strip's pieces: the latency in ms with a decimal comma, the link suffix (empty
    // while unlinked) and the whole line shown when Auto has nothing to say.
    juce::String texteLatence() const;
    juce::String suffixeLien() const;
    juce::String texteDescription() const;

    class Ecran;
    class Bouton;
    class Interrupteur;
    class Selecteur;
    class BoutonAuto;

    static constexpr int largeur = 980;
    static constexpr int hauteur = 624;
    // The header, the screen and the controls stand this far in from either side.
    static constexpr int marge = 16;
    static constexpr int periodeMs = 33;

    // Declaration order is creation order, z-order and tooltip order; destruction runs the
    // other way, so the tooltip window lets go of `apparence` before either goes.
    VeloutaProcessor& processeur;
    std::unique_ptr<Ecran> ecran;
    std::unique_ptr<Bouton> boutonSeuil;
    std::unique_ptr<Bouton> boutonFrequence;
    std::unique_ptr<Bouton> boutonPlage;
    std::unique_ptr<Bouton> boutonSortie;
    std::unique_ptr<Bouton> boutonMix;
    std::unique_ptr<Selecteur> selecteur;
    std::unique_ptr<Interrupteur> interrupteur;
    std::unique_ptr<BoutonAuto> boutonAuto;
    juce::String messageAuto;
    juce::LookAndFeel_V4 apparence;
    juce::TooltipWindow infobulles {this, 500};
    bool relie = false;
    velouta::PlanFenetre plan;
    talvero::theme::Suivi suivi {[this] (bool) { appliquerTheme(); }};
    int tics = 0;
    std::unique_ptr<talvero::decor::Fond> arrierePlan;

    // Everything behind the widgets but the status strip, drawn once at the device resolution
    // for this palette and scale: a repaint then costs one blit and the strip's text. The
    // display copies its corners from it; the version tells it when to copy again.
    const juce::Image& calqueA (float echelle);
    juce::Image calque;
    const velouta::Palette* paletteCalque = nullptr;
    float echelleCalque = 0.0f;
    int versionCalque = 0;

private:
    void appliquerTheme();
    void dessinerCalque (juce::Graphics& g);
    void dessinerEntete (juce::Graphics& g);
    void dessinerPanneau (juce::Graphics& g);
    void dessinerBandeau (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeloutaEditor)
};
