#pragma once

// The window at the desktop's scale may be larger than its screen: at 2× a 1920 × 1200 screen
// holds 960 × 600 of the window's 982 × 682, and the framework's window opened across the edges,
// its title bar and Options button out of reach. Where it would not fit, the editor is shown
// smaller through its own transform (AudioProcessorEditor::setScaleFactor, the way a host scales
// a plug-in's editor), its aspect ratio kept, and the window opens whole on its screen. The
// editor keeps drawing at its design size; the framework's title bar and options stay as they
// are, so only the editor gives up room. A window that fits is left exactly as the framework
// opens it. The framework shows the editor once per content it builds, so "Reset to default
// state", which builds a new one at the design size, is fitted again.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <algorithm>
#include <optional>

namespace velouta::autonome
{

class Cadrage : private juce::ComponentListener
{
public:
    explicit Cadrage (juce::StandaloneFilterWindow& f)
        : fenetre (f)
    {
        ajuster (coinEnregistre());
        fenetre.addComponentListener (this);
    }

    ~Cadrage() override { fenetre.removeComponentListener (this); }

private:
    // The new content's editor, while the window still stands where the user left it.
    void componentChildrenChanged (juce::Component&) override { ajuster (fenetre.getPosition()); }

    juce::AudioProcessorEditor* editeur() const
    {
        auto* processeur = fenetre.getAudioProcessor();
        return processeur != nullptr ? processeur->getActiveEditor() : nullptr;
    }

    // Where the window is to stand once fitted: `coin`, its top-left corner, or centred on the
    // screen without one, kept inside the screen either way.
    void ajuster (std::optional<juce::Point<int>> coin)
    {
        auto* e = editeur();
        if (e == nullptr || fenetre.getContentComponent() == nullptr)
            return;
        const auto* ecran = juce::Desktop::getInstance().getDisplays().getDisplayForRect (
            fenetre.getBounds().withPosition (coin.value_or (fenetre.getPosition())));
        if (ecran == nullptr)
            return;
        const auto zone = ecran->userArea;
        const float echelle = echellePour (*e, zone);
        if (juce::approximatelyEqual (echelle, e->getTransform().mat00))
            return;
        e->setScaleFactor (echelle);

        const auto taille = fenetre.getBounds().withPosition (coin.value_or (juce::Point<int>()));
        const auto voulue = coin.has_value() ? taille : taille.withCentre (zone.getCentre());
        fenetre.setBounds (voulue.constrainedWithin (zone));
    }

    // The largest scale, up to 1, at which the editor and what the window puts around it fit
    // `zone`. What is around it is read from the content (its muted-input notice) and the window's
    // border (its title bar), not from the window's size: the framework shows a new content
    // before it sizes the window to it. One logical pixel is kept spare each way for the
    // rounding of the scaled editor's position and size. Below a quarter the editor could not be
    // read anyway: a screen that small gets the window past its edges.
    float echellePour (const juce::AudioProcessorEditor& e, juce::Rectangle<int> zone) const
    {
        const auto* contenu = fenetre.getContentComponent();
        const auto design = e.getLocalBounds();
        const auto montre = contenu->getLocalArea (&e, design);
        const auto bord = fenetre.getContentComponentBorder();
        const int autourX = bord.getLeftAndRight() + contenu->getWidth() - montre.getWidth() + 1;
        const int autourY = bord.getTopAndBottom() + contenu->getHeight() - montre.getHeight() + 1;
        const float tient =
            std::min ((float)(zone.getWidth() - autourX) / (float)design.getWidth(),
                      (float)(zone.getHeight() - autourY) / (float)design.getHeight());
        return std::clamp (tient, 0.25f, 1.0f);
    }

    // Where the user left the window last time, which the framework read with the window's
    // unfitted size (and so pushed against the screen's edges when it was too large).
    std::optional<juce::Point<int>> coinEnregistre() const
    {
        auto* reglages = fenetre.pluginHolder->settings.get();
        if (reglages == nullptr || !reglages->containsKey ("windowX") ||
            !reglages->containsKey ("windowY"))
            return std::nullopt;
        return juce::Point<int> {reglages->getIntValue ("windowX"),
                                 reglages->getIntValue ("windowY")};
    }

    juce::StandaloneFilterWindow& fenetre;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cadrage)
};

} // namespace velouta::autonome
