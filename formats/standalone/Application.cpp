// The Standalone's application, in place of the framework's StandaloneFilterApp (the build sets
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP): the same settings file, window and options, with two
// mends the framework's own lacks. Its holder decodes the settings file's plug-in state blindly,
// so a damaged file aborted the Standalone at every launch: the file is checked first
// (Reglages.h). And it saves only when it quits in order, so SIGTERM or SIGHUP lost the
// settings: those signals now ask for that same orderly quit (Signaux.h), which saves first.
// Its window may also be larger than the screen at the desktop's scale: it is then fitted to it
// (Cadrage.h). Its title names the version, for a user reporting what they run.

#include "Cadrage.h"
#include "Reglages.h"
#include "Signaux.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

// The framework's window and plug-in holder, used as they are.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace velouta::autonome
{

class Application : public juce::JUCEApplication
{
public:
    Application()
    {
        // As the framework's StandaloneFilterApp names and places the file:
        // ~/.config/Velouta.settings.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        proprietes.setStorageParameters (options);
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8 (JucePlugin_Name);
    }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // From the start: a signal during the window's creation is acted on once the loop runs.
        arret = std::make_unique<ArretSurSignal> ([this] { systemRequestedQuit(); });
        Garde garde (proprietes, getApplicationName());
        const auto refus = garde.verifier();
        fenetre.reset (
            creerFenetre (garde.fichierUtilisable() ? proprietes.getUserSettings() : nullptr));
        cadrage = std::make_unique<Cadrage> (*fenetre);
        fenetre->setVisible (true);
        if (refus.isNotEmpty())
            signaler (refus);
    }

    void shutdown() override
    {
        // Whatever ended the loop (SIGINT too), the plug-in's state is saved with the rest.
        if (fenetre != nullptr)
            fenetre->pluginHolder->savePluginState();
        cadrage = nullptr;
        fenetre = nullptr;
        proprietes.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        // Written before the quit begins: should the process be killed while it closes the
        // audio device, the settings are on disk already.
        enregistrer();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        else
            quit();
    }

private:
    juce::StandaloneFilterWindow* creerFenetre (juce::PropertySet* reglages)
    {
        juce::StandalonePluginHolder::PluginInOuts canaux[] = {
            JucePlugin_PreferredChannelConfigurations};
        return new juce::StandaloneFilterWindow (
            getApplicationName() + " " + getApplicationVersion(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                juce::ResizableWindow::backgroundColourId),
            reglages,
            false,
            {},
            nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts> (
                canaux, juce::numElementsInArray (canaux)));
    }

    void enregistrer()
    {
        if (fenetre != nullptr)
        {
            fenetre->pluginHolder->savePluginState();
            fenetre->pluginHolder->saveAudioDeviceState();
        }
        proprietes.saveIfNeeded();
    }

    // Said twice: on the error stream, for a terminal or a log, and in the window, without
    // blocking it.
    void signaler (const juce::String& message)
    {
        std::cerr << message << std::endl;
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, getApplicationName(), message);
    }

    juce::ApplicationProperties proprietes;
    std::unique_ptr<ArretSurSignal> arret;
    std::unique_ptr<juce::StandaloneFilterWindow> fenetre;
    // Listens to the window, so it goes first.
    std::unique_ptr<Cadrage> cadrage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Application)
};

} // namespace velouta::autonome

JUCE_CREATE_APPLICATION_DEFINE (velouta::autonome::Application)
