// Loads the built bundles the way a host does, through the framework's own VST3 and LV2 hosting,
// and checks what a host gets to see: identity, parameters and their texts, the reported
// latency, and audio that comes back delayed by exactly that latency.

#include "Aides.h"
#include "Signaux.h"

#include "engine/Moteur.h"
#include "processor/Reglages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr double frequenceEchantillonnage = 48000.0;
constexpr int tailleBloc = 512;
const int latenceAttendue = velouta::latencePour (frequenceEchantillonnage);
constexpr size_t indicePlage = 2;
constexpr size_t indiceMode = 3;
const juce::String uriLv2 = JucePlugin_LV2URI;
const juce::StringArray nomsAttendus {
    "Threshold", "Frequency", "Range", "Mode", "Listen", "Output", "Mix"};

// A text the host must show for one parameter: at a given normalised value, or at its current
// value when none is given.
struct TexteAttendu
{
    int indice;
    std::optional<float> normalise;
    const char* texte;
};

// What differs between the formats: the LV2 host formats values itself and shows no units.
struct Attentes
{
    std::vector<TexteAttendu> textes;
    std::vector<const char*> unites;
};

juce::String texte (const juce::AudioProcessorParameter& p, std::optional<float> normalise)
{
    return normalise ? p.getText (*normalise, 1024) : p.getCurrentValueAsText();
}

using Parametres = std::array<juce::AudioProcessorParameter*, 7>;

// The seven parameters in their declaration order, found by name: an LV2 host lists them in an
// order of its own. Where a setting appears more than once, the host's identifier prefix picks
// which.
Parametres parametresParNom (juce::AudioPluginInstance& plugin, const juce::String& prefixeId = {})
{
    const auto identifiant = [] (juce::AudioProcessorParameter* p)
    {
        const auto* h = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (p);
        return h != nullptr ? h->getParameterID() : juce::String();
    };
    Parametres trouves {};
    for (int k = 0; k < nomsAttendus.size(); ++k)
        for (auto* p : plugin.getParameters())
            if (p->getName (1024) == nomsAttendus[k] && identifiant (p).startsWith (prefixeId))
                trouves[(size_t)k] = p;
    return trouves;
}

void verifierTextes (const Parametres& parametres, const Attentes& attentes)
{
    for (const auto& t : attentes.textes)
        EXPECT_EQ (texte (*parametres[(size_t)t.indice], t.normalise), juce::String (t.texte))
            << nomsAttendus[t.indice] << " a " << (t.normalise ? *t.normalise : -1.0f);
    for (size_t k = 0; k < attentes.unites.size(); ++k)
        EXPECT_EQ (parametres[k]->getLabel(), juce::String (attentes.unites[k]))
            << nomsAttendus[(int)k];

    // A change made by the host shows in the text it reads back: the table's texts for the mode
    // at its end and at its default, its start.
    const auto texteMode = [&] (std::optional<float> normalise)
    {
        for (const auto& t : attentes.textes)
            if ((size_t)t.indice == indiceMode && t.normalise == normalise)
                return juce::String (t.texte);
        ADD_FAILURE() << "la table ne donne pas le texte du mode";
        return juce::String();
    };
    auto& mode = *parametres[indiceMode];
    mode.setValueNotifyingHost (1.0f);
    EXPECT_EQ (mode.getCurrentValueAsText(), texteMode (1.0f));
    mode.setValueNotifyingHost (0.0f);
    EXPECT_EQ (mode.getCurrentValueAsText(), texteMode ({}));
}

// VST3 publishes a latency change through the message thread, LV2 through a port written
// during a block: one silent block then a spell of message loop covers both.
int latenceVue (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    buffer.clear();
    plugin.processBlock (buffer, midi);
    const auto limite = juce::Time::getMillisecondCounter() + 3000;
    while (plugin.getLatencySamples() != latenceAttendue &&
           juce::Time::getMillisecondCounter() < limite)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return plugin.getLatencySamples();
}

void traiter (juce::AudioPluginInstance& plugin,
              juce::AudioBuffer<float>& buffer,
              const std::vector<float>& entree,
              std::vector<float>& sortie,
              int bloc)
{
    juce::MidiBuffer midi;
    const int debut = bloc * tailleBloc;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, entree.data() + debut, tailleBloc);
    plugin.processBlock (buffer, midi);
    for (int i = 0; i < tailleBloc; ++i)
        sortie[(size_t)(debut + i)] = buffer.getSample (0, i);
    for (int c = 1; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < tailleBloc; ++i)
            ASSERT_EQ (buffer.getSample (c, i), buffer.getSample (0, i)) << "canal " << c;
}

// Sibilant-like noise through the default settings must come back delayed and softened; with
// Range at 0, set through the hosted parameter, it must come back delayed and untouched.
void verifierTraitement (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& plage)
{
    ASSERT_EQ (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    plugin.prepareToPlay (frequenceEchantillonnage, tailleBloc);
    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), tailleBloc);
    EXPECT_EQ (latenceVue (plugin, buffer), latenceAttendue);

    constexpr int blocsParDefaut = 10, blocsSansPlage = 90;
    const int total = (blocsParDefaut + blocsSansPlage) * tailleBloc;
    const auto entree =
        signaux::bruitBande (6000.0, 12000.0, frequenceEchantillonnage, total, 0.1f);
    std::vector<float> sortie ((size_t)total, 0.0f);

    int bloc = 0;
    for (; bloc < blocsParDefaut; ++bloc)
        ASSERT_NO_FATAL_FAILURE (traiter (plugin, buffer, entree, sortie, bloc));

    // Only the silence processed before comes out during the look-ahead.
    for (int i = 0; i < latenceAttendue; ++i)
        ASSERT_EQ (sortie[(size_t)i], 0.0f) << "echantillon " << i;
    EXPECT_NE (sortie[latenceAttendue], 0.0f);

    const int dernier = (blocsParDefaut - 1) * tailleBloc;
    const double attenuation =
        signaux::decibels (signaux::rms (entree.data() + dernier - latenceAttendue, tailleBloc)) -
        signaux::decibels (signaux::rms (sortie.data() + dernier, tailleBloc));
    EXPECT_GT (attenuation, 3.0);

    plage.setValueNotifyingHost (0.0f);
    EXPECT_EQ (plage.getCurrentValueAsText().getFloatValue(), 0.0f);
    for (; bloc < blocsParDefaut + blocsSansPlage; ++bloc)
        ASSERT_NO_FATAL_FAILURE (traiter (plugin, buffer, entree, sortie, bloc));

    bool fini = true;
    for (float v : sortie)
        fini = fini && std::isfinite (v);
    EXPECT_TRUE (fini);

    // Once the release has run out, the last block is the input bit for bit, late by the latency.
    float ecartMax = 0.0f;
    for (int i = total - tailleBloc; i < total; ++i)
        ecartMax = std::max (ecartMax,
                             std::abs (sortie[(size_t)i] - entree[(size_t)(i - latenceAttendue)]));
    EXPECT_EQ (ecartMax, 0.0f);

    plugin.releaseResources();
}

// Each of `prefixes` picks one set of the seven (a format may show a setting more than once);
// the last set drives the processing check.
// What a host shows of the settings that carry the identifier prefix (where a setting appears
// more than once, each copy's).
struct Copie
{
    juce::String prefixe;
    Attentes attentes;
};

void verifierPluginHeberge (juce::AudioPluginInstance& plugin, const std::vector<Copie>& copies)
{
    EXPECT_EQ (plugin.getName(), "Velouta");

    // The plug-in has no bypass parameter of its own: each format adds one to the settings.
    ASSERT_EQ (plugin.getParameters().size(), nomsAttendus.size() * (int)copies.size() + 1);
    auto* contournement = plugin.getBypassParameter();
    ASSERT_NE (contournement, nullptr);
    EXPECT_TRUE (plugin.getParameters().contains (contournement));
    Parametres parametres {};
    for (const auto& copie : copies)
    {
        SCOPED_TRACE (copie.prefixe.toStdString());
        parametres = parametresParNom (plugin, copie.prefixe);
        for (size_t k = 0; k < parametres.size(); ++k)
            ASSERT_TRUE (parametres[k] != nullptr && parametres[k] != contournement)
                << nomsAttendus[(int)k];
        verifierTextes (parametres, copie.attentes);
    }
    verifierTraitement (plugin, *parametres[indicePlage]);
}

TEST (HoteVst3, LePluginChargeMontreSesParametresEtTraiteLAudio)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VELOUTA_VST3);
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Velouta");
    EXPECT_EQ (types[0]->manufacturerName, "Talvero");
    // Hosts show the release the project's version names, in their plug-in lists.
    EXPECT_EQ (types[0]->version, VELOUTA_VERSION_PROJET);

    juce::String erreur;
    auto plugin = format.createInstanceFromDescription (
        *types[0], frequenceEchantillonnage, tailleBloc, erreur);
    ASSERT_NE (plugin, nullptr) << erreur;

    // VST3 hosts list the parameters in the plug-in's own order.
    for (int k = 0; k < nomsAttendus.size(); ++k)
        EXPECT_EQ (plugin->getParameters()[k]->getName (1024), nomsAttendus[k]);

    const Attentes attentes {
        {
            {0, {}, "-20.0"},
            {0, 0.0f, "-50.0"},
            {0, 1.0f, "0.0"},
            {1, {}, "6000"},
            {1, 0.0f, "2000"},
            {1, 1.0f, "12000"},
            {2, {}, "8.0"},
            {2, 1.0f, "20.0"},
            {3, {}, "Split"},
            {3, 1.0f, "Wide"},
            {4, {}, "Off"},
            {4, 1.0f, "On"},
            {5, {}, "0.0"},
            {5, 0.0f, "-12.0"},
            {5, 0.75f, "+6.0"},
            {6, {}, "100"},
            {6, 0.5f, "50"},
        },
        {"dB", "Hz", "dB", "", "", "dB", "%"},
    };
    verifierPluginHeberge (*plugin, {{"", attentes}});
}

// The LV2 host scans every bundle on its path and knows plug-ins by URI only.
std::unique_ptr<juce::AudioPluginInstance> chargerLv2 (juce::LV2PluginFormat& format)
{
    const auto dossier = juce::File (VELOUTA_LV2).getParentDirectory();
    const auto trouves =
        format.searchPathsForPlugins (juce::FileSearchPath (dossier.getFullPathName()), true);
    EXPECT_TRUE (trouves.contains (uriLv2)) << trouves.joinIntoString (" ");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, uriLv2);
    if (types.size() != 1)
    {
        ADD_FAILURE() << types.size() << " plug-ins for " << uriLv2;
        return nullptr;
    }
    EXPECT_EQ (types[0]->name, "Velouta");
    EXPECT_EQ (types[0]->manufacturerName, "Talvero");

    juce::String erreur;
    auto plugin = format.createInstanceFromDescription (
        *types[0], frequenceEchantillonnage, tailleBloc, erreur);
    EXPECT_NE (plugin, nullptr) << erreur;
    return plugin;
}

TEST (HoteLv2, LePluginChargeMontreSesParametresEtTraiteLAudio)
{
    juce::LV2PluginFormat format;
    auto plugin = chargerLv2 (format);
    ASSERT_NE (plugin, nullptr);

    // Hosts and saved sessions know LV2 parameters by these property URIs (this host marks
    // parameters carried by patch messages with "des:").
    const auto parametres = parametresParNom (*plugin, "des:");
    for (size_t k = 0; k < parametres.size(); ++k)
    {
        const auto* p = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parametres[k]);
        ASSERT_NE (p, nullptr) << nomsAttendus[(int)k];
        EXPECT_EQ (p->getParameterID(), "des:" + uriLv2 + ":" + velouta::IDS[k]);
    }

    // The host formats values itself, as plain numbers, from the ranges the bundle declares, and
    // names choices with the bundle's scale points.
    const Attentes attentes {
        {
            {0, {}, "-20"},
            {0, 0.0f, "-50"},
            {0, 1.0f, "0"},
            {1, {}, "6000"},
            {1, 0.0f, "2000"},
            {1, 1.0f, "12000"},
            {2, {}, "8"},
            {2, 1.0f, "20"},
            {3, {}, "Split"},
            {3, 1.0f, "Wide"},
            {4, {}, "Off"},
            {4, 1.0f, "On"},
            {5, {}, "0"},
            {5, 0.0f, "-12"},
            {5, 1.0f, "12"},
            {6, {}, "100"},
            {6, 0.5f, "50"},
        },
        {},
    };
    // Each setting also is a control port ("sym:" here), for the hosts that speak only ports;
    // the processing check sets Range through its port. A choice can say it is one only on its
    // port, where the description may name its values: as a patch property it reads as the
    // number of its choice.
    auto enPropriete = attentes;
    for (auto& t : enPropriete.textes)
        if ((size_t)t.indice == indiceMode)
            t.texte = t.normalise.value_or (0.0f) > 0.5f ? "1" : "0";
    verifierPluginHeberge (*plugin, {{"des:", enPropriete}, {"sym:", attentes}});
}

// Runs a command line and returns its exit code, with what it wrote to the chosen streams.
int executer (const juce::StringArray& commande, int flux, juce::String& sortie)
{
    juce::ChildProcess processus;
    if (!processus.start (commande, flux))
        return -1;
    sortie = processus.readAllProcessOutput();
    processus.waitForProcessToFinish (30000);
    return (int)processus.getExitCode();
}

TEST (HoteLv2, Lv2infoLitLeBundleEtTrouveLePortDeLatence)
{
    juce::File lv2info;
    for (const auto& dossier : juce::StringArray::fromTokens (
             juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
        if (lv2info == juce::File() && juce::File::isAbsolutePath (dossier) &&
            juce::File (dossier).getChildFile ("lv2info").existsAsFile())
            lv2info = juce::File (dossier).getChildFile ("lv2info");
    if (lv2info == juce::File())
        GTEST_SKIP() << "lv2info (lilv-utils) n'est pas installe";

    const auto dossier = juce::File (VELOUTA_LV2).getParentDirectory().getFullPathName();
    const juce::StringArray commande {
        "/usr/bin/env", "LV2_PATH=" + dossier, lv2info.getFullPathName(), uriLv2};

    // Any complaint about the bundle's Turtle lands on the error stream.
    juce::String erreurs;
    EXPECT_EQ (executer (commande, juce::ChildProcess::wantStdErr, erreurs), 0);
    EXPECT_TRUE (erreurs.trim().isEmpty()) << erreurs;

    juce::String sortie;
    ASSERT_EQ (executer (commande, juce::ChildProcess::wantStdOut, sortie), 0);
    EXPECT_TRUE (sortie.contains ("Name:              Velouta")) << sortie;
    EXPECT_TRUE (sortie.contains ("Has latency:       yes, reported by port")) << sortie;
    EXPECT_TRUE (sortie.contains ("http://lv2plug.in/ns/lv2core#reportsLatency")) << sortie;
}
} // namespace

TEST (HoteVst3, UnEtatSauveSeRetrouveDansUneAutreInstance)
{
    // What a host does with a project: save one instance's state, load it into a fresh one.
    auto source = aides::chargerVst3 (frequenceEchantillonnage, tailleBloc);
    auto cible = aides::chargerVst3 (frequenceEchantillonnage, tailleBloc);
    ASSERT_NE (source, nullptr);
    ASSERT_NE (cible, nullptr);

    const float valeurs[] = {0.0f, 1.0f, 0.37f, 1.0f, 1.0f, 0.2f, 0.5f};
    for (int k = 0; k < 7; ++k)
        source->getParameters()[k]->setValueNotifyingHost (valeurs[k]);

    juce::MemoryBlock etat;
    source->getStateInformation (etat);
    ASSERT_GT (etat.getSize(), 0u);
    cible->setStateInformation (etat.getData(), (int)etat.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    for (int k = 0; k < 7; ++k)
    {
        auto* attendu = source->getParameters()[k];
        auto* lu = cible->getParameters()[k];
        EXPECT_FLOAT_EQ (lu->getValue(), attendu->getValue()) << attendu->getName (64);
        EXPECT_EQ (lu->getCurrentValueAsText(), attendu->getCurrentValueAsText());
    }
    EXPECT_EQ (cible->getParameters()[1]->getCurrentValueAsText(), "12000");
    EXPECT_EQ (cible->getParameters()[0]->getCurrentValueAsText(), "-50.0");
}
