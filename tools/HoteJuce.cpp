#include "HoteJuce.h"

#include <dlfcn.h>

std::unique_ptr<juce::AudioPluginInstance>
HoteJuce::creer (double frequenceEchantillonnage, int tailleBlocMax, juce::String& erreur) const
{
    return format->createInstanceFromDescription (
        *description, frequenceEchantillonnage, tailleBlocMax, erreur);
}

std::optional<HoteJuce>
trouverPlugin (const juce::String& nomFormat, const juce::File& bundle, juce::String& erreur)
{
    HoteJuce hote;
    // Only the stored name is upper-cased; the tests below compare the argument as given, so
    // "VST3" is refused.
    hote.nomFormat = nomFormat.toUpperCase();
    juce::OwnedArray<juce::PluginDescription> types;
    if (nomFormat == "vst3")
    {
        hote.format = std::make_unique<juce::VST3PluginFormat>();
        hote.format->findAllTypesForFile (types, bundle.getFullPathName());
    }
    else if (nomFormat == "lv2")
    {
        // The framework's LV2 host embeds the plug-in's window through X11 and crashes without
        // a display: run under xvfb-run.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            erreur = juce::String::fromUTF8 ("pas d'écran X (DISPLAY) : lancer sous xvfb-run -a");
            return std::nullopt;
        }
        hote.format = std::make_unique<juce::LV2PluginFormat>();
        // LV2 looks a plug-in up by URI, not by path, so the folder holding the bundle is scanned
        // first.
        hote.format->searchPathsForPlugins (
            juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true);
        hote.format->findAllTypesForFile (types, JucePlugin_LV2URI);
    }
    else
    {
        erreur = "format inconnu : " + nomFormat;
        return std::nullopt;
    }
    if (types.size() != 1)
    {
        erreur = juce::String (types.size()) + juce::String::fromUTF8 (" plug-ins trouvés dans ") +
                 bundle.getFullPathName();
        return std::nullopt;
    }
    // A copy, because types deletes its descriptions on return.
    hote.description = std::make_unique<juce::PluginDescription> (*types[0]);
    return hote;
}

void tolererErreursX()
{
    using Gestionnaire = int (*) (void*, void*);
    using Installer = Gestionnaire (*) (Gestionnaire);
    // Opened once and never closed; without the library there is nothing to do.
    static void* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    if (x11 == nullptr)
        return;
    if (auto installer = reinterpret_cast<Installer> (dlsym (x11, "XSetErrorHandler")))
        installer ([] (void*, void*) { return 0; });
}

void tourner (int ms)
{
    // Call it on the message thread only.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

void fermer (std::unique_ptr<juce::AudioProcessorEditor>& editeur)
{
    // A second call is harmless, since reset leaves null.
    if (editeur == nullptr)
        return;
    editeur->setVisible (false);
    tourner (30);
    editeur.reset();
}
