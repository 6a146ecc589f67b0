// velouta-prereglages: the VST3's factory presets, written from the presets' table by the built
// bundle itself. The plug-in keeps its single program (a program list would change what hosts
// show and save), so the presets reach VST3 hosts the other way the format has: .vstpreset files
// in the folders hosts search for the plug-in's presets.
//
// Usage: velouta-prereglages BUNDLE DOSSIER
//   Hosts BUNDLE through the framework's VST3 hosting and, for each preset, sets a fresh instance's
//   seven parameters to the preset's values and writes the file a host would save for it (the
//   header with the component's class, the component's state and the controller's, the chunk
//   list) into DOSSIER, named after the preset. Earlier .vstpreset files in DOSSIER are removed
//   first, so that a renamed or withdrawn preset does not linger there.
// velouta-prereglages --noms
//   Prints the presets' names, one per line, for the scripts that check a host against the table.
// Exit codes: 0 success, 1 failure (said on the error stream), 2 usage.

#include "HoteJuce.h"
#include "MaisonVide.h"
#include "PresetsVst3.h"

#include "processor/Disposition.h"

#include <cstdio>

namespace
{
using velouta::PARAMETRES;
using velouta::Prereglage;
using velouta::PREREGLAGES;

float normalise (std::size_t i, float valeur)
{
    return velouta::plageDe (PARAMETRES[i]).convertTo0to1 (valeur);
}

int imprimerNoms()
{
    for (const auto& p : PREREGLAGES)
        std::printf ("%s\n", p.nom);
    return 0;
}

// The .vstpreset the hosted VST3 gives: the SDK's own preset writer, fed by the component and its
// controller, under the component's class as the bundle's factory declares it.
juce::MemoryBlock presetHeberge (juce::AudioPluginInstance& plugin)
{
    struct Visiteur : juce::ExtensionsVisitor
    {
        juce::MemoryBlock preset;
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
    } visiteur;
    plugin.getExtensions (visiteur);
    return visiteur.preset;
}

// A fresh instance, so that the file holds the preset's seven values and the defaults of
// everything else the state carries.
juce::MemoryBlock
presetVst3 (const HoteJuce& hote, const Prereglage& prereglage, juce::String& erreur)
{
    auto plugin = hote.creer (48000.0, 512, erreur);
    if (plugin == nullptr)
        return {};
    const auto& parametres = plugin->getParameters();
    for (std::size_t i = 0; i < PARAMETRES.size(); ++i)
    {
        auto* parametre = parametres[(int)i];
        if (parametre == nullptr || parametre->getName (1024) != PARAMETRES[i].nom)
        {
            erreur = juce::String::fromUTF8 ("le VST3 n'expose pas ") + PARAMETRES[i].nom +
                     juce::String::fromUTF8 (" à sa place");
            return {};
        }
        // From the message thread, the host hands the value to the controller at once, which
        // sets the plug-in's parameter: the state below already holds it.
        parametre->setValueNotifyingHost (normalise (i, prereglage.valeurs[i]));
    }
    auto preset = presetHeberge (*plugin);
    if (preset.isEmpty())
        erreur = juce::String::fromUTF8 ("le VST3 hébergé ne donne pas son état");
    return preset;
}

int ecrire (const juce::File& bundle, const juce::File& dossier)
{
    juce::String erreur;
    const auto hote = trouverPlugin ("vst3", bundle, erreur);
    if (!hote)
    {
        std::fprintf (stderr, "Erreur : %s\n", erreur.toRawUTF8());
        return 1;
    }
    if (!dossier.createDirectory())
    {
        std::fprintf (stderr,
                      "Erreur : dossier %s impossible à créer\n",
                      dossier.getFullPathName().toRawUTF8());
        return 1;
    }
    for (const auto& ancien : dossier.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        ancien.deleteFile();

    for (const auto& p : PREREGLAGES)
    {
        const auto fichier =
            dossier.getChildFile (juce::String::fromUTF8 (velouta::fichierPresetVst3 (p).c_str()));
        if (fichier.existsAsFile())
        {
            std::fprintf (stderr,
                          "Erreur : deux préréglages s'écriraient dans %s\n",
                          fichier.getFullPathName().toRawUTF8());
            return 1;
        }
        const auto preset = presetVst3 (*hote, p, erreur);
        if (preset.isEmpty() || !fichier.replaceWithData (preset.getData(), preset.getSize()))
        {
            std::fprintf (stderr,
                          "Erreur : préréglage %s : %s\n",
                          p.id,
                          erreur.isEmpty() ? "écriture impossible" : erreur.toRawUTF8());
            return 1;
        }
    }
    std::printf ("velouta-prereglages : %d préréglages VST3 dans %s\n",
                 (int)PREREGLAGES.size(),
                 dossier.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Whatever the user has installed or saved, the build reads and writes none of it.
    const MaisonVide maison;
    if (argc == 2 && juce::String (argv[1]) == "--noms")
        return imprimerNoms();
    if (argc != 3)
    {
        std::fprintf (stderr,
                      "Usage : velouta-prereglages BUNDLE DOSSIER\n"
                      "        velouta-prereglages --noms\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto ici = juce::File::getCurrentWorkingDirectory();
    return ecrire (ici.getChildFile (argv[1]), ici.getChildFile (argv[2]));
}
