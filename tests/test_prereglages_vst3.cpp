// The VST3's factory preset files as the build writes them, loaded back into the built bundle the
// way a host loads a .vstpreset: through the SDK's preset reader, which checks the component's
// class and hands the component its state. Each must set the plug-in to its preset's values.

#include "Aides.h"

#include "processor/Disposition.h"
#include "tools/PresetsVst3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using velouta::PARAMETRES;
using velouta::PREREGLAGES;

const juce::File dossierPresets {VELOUTA_PRESETS_VST3};

juce::File fichierDe (const velouta::Prereglage& p)
{
    return dossierPresets.getChildFile (
        juce::String::fromUTF8 (velouta::fichierPresetVst3 (p).c_str()));
}

bool charger (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset)
{
    struct Visiteur : juce::ExtensionsVisitor
    {
        explicit Visiteur (const juce::MemoryBlock& p)
            : preset (p)
        {
        }
        const juce::MemoryBlock& preset;
        bool charge = false;
        void visitVST3Client (const VST3Client& client) override
        {
            charge = client.setPreset (preset);
        }
    } visiteur (preset);
    plugin.getExtensions (visiteur);
    return visiteur.charge;
}

// The hosted parameter's value in the table's units, through the plug-in's own range.
float valeurReelle (const juce::AudioPluginInstance& plugin, std::size_t i)
{
    return velouta::plageDe (PARAMETRES[i])
        .convertFrom0to1 (plugin.getParameters()[(int)i]->getValue());
}

// Within half a step of the table's value: the plug-in keeps its values on their steps.
bool aLaValeur (const juce::AudioPluginInstance& plugin, std::size_t i, float attendue)
{
    const float tolerance = std::max (PARAMETRES[i].pas / 2.0f, 1e-4f);
    return std::abs (valeurReelle (plugin, i) - attendue) <= tolerance;
}
} // namespace

TEST (PresetsVst3, LeDossierTientUnFichierParPrereglageEtRienDautre)
{
    ASSERT_TRUE (dossierPresets.isDirectory()) << dossierPresets.getFullPathName();
    for (const auto& p : PREREGLAGES)
        EXPECT_TRUE (fichierDe (p).existsAsFile()) << fichierDe (p).getFullPathName();
    EXPECT_EQ (dossierPresets.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"),
               (int)PREREGLAGES.size());
}

TEST (PresetsVst3, ChaquePresetRegleLePluginHebergeAuxValeursDeLaTable)
{
    for (const auto& p : PREREGLAGES)
    {
        SCOPED_TRACE (p.id);
        juce::MemoryBlock preset;
        ASSERT_TRUE (fichierDe (p).loadFileAsData (preset));

        auto plugin = aides::chargerVst3();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (charger (*plugin, preset)) << "preset refusé par le VST3";

        // The host learns the new values from the controller, through the message loop.
        const auto tousALeurValeur = [&]
        {
            for (std::size_t i = 0; i < PARAMETRES.size(); ++i)
                if (!aLaValeur (*plugin, i, p.valeurs[i]))
                    return false;
            return true;
        };
        aides::attendre (tousALeurValeur, 3000);
        for (std::size_t i = 0; i < PARAMETRES.size(); ++i)
            EXPECT_TRUE (aLaValeur (*plugin, i, p.valeurs[i]))
                << PARAMETRES[i].nom << " : " << valeurReelle (*plugin, i) << ", attendu "
                << p.valeurs[i];
    }
}
