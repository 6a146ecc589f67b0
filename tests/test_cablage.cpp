// How DAWs wire the VST3 on their tracks, replayed against the built bundle: the bus arrangements
// they ask for, through the plug-in's own component interface between a deactivation and a
// reactivation as they do, then the blocks they feed. Whatever was asked, a voice must come back
// de-essed exactly as an instance of its own channel count de-esses it, never as silence.

#include "Aides.h"
#include "Signaux.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// The SDK's interface headers, as the framework ships them, are not written for our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#pragma GCC diagnostic pop

#include <optional>
#include <vector>

namespace
{
namespace sv = Steinberg::Vst;

constexpr double frequenceEchantillonnage = 48000.0;
constexpr int tailleBloc = 512;
constexpr int nbBlocs = 94; // about a second

using Canaux = std::vector<std::vector<float>>;

std::vector<float> voix (uint32_t graine)
{
    return signaux::voixCalme (nbBlocs * tailleBloc, frequenceEchantillonnage, graine);
}

// Runs blocks through any processor, channels in, channels out.
Canaux rendre (juce::AudioProcessor& p, const Canaux& entree)
{
    juce::AudioBuffer<float> buffer ((int)entree.size(), tailleBloc);
    juce::MidiBuffer midi;
    Canaux sortie (entree.size(), std::vector<float> (entree[0].size()));
    for (int b = 0; b < nbBlocs; ++b)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, entree[(size_t)c].data() + b * tailleBloc, tailleBloc);
        p.processBlock (buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            std::copy_n (
                buffer.getReadPointer (c), tailleBloc, sortie[(size_t)c].begin() + b * tailleBloc);
    }
    return sortie;
}

// What an instance of exactly this channel count outputs: the reference a host must match.
Canaux rendreEnDirect (const Canaux& entree)
{
    auto p = aides::processeur ((int)entree.size(), frequenceEchantillonnage, tailleBloc);
    return rendre (*p, entree);
}

std::unique_ptr<juce::AudioPluginInstance> chargerVst3()
{
    return aides::chargerVst3 (frequenceEchantillonnage, tailleBloc);
}

// A DAW's renegotiation of the main buses on an active plug-in: deactivate, activate both
// buses, ask for the arrangements, activate again. Returns the arrangements the plug-in then
// says it has.
std::pair<sv::SpeakerArrangement, sv::SpeakerArrangement> demander (
    juce::AudioPluginInstance& plugin, sv::SpeakerArrangement entree, sv::SpeakerArrangement sortie)
{
    struct Visiteur : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            composant = client.getIComponentPtr();
        }
        sv::IComponent* composant = nullptr;
    } visiteur;
    plugin.getExtensions (visiteur);
    auto* composant = visiteur.composant;
    if (composant == nullptr)
    {
        ADD_FAILURE() << "pas de composant VST3";
        return {};
    }
    sv::IAudioProcessor* audio = nullptr;
    EXPECT_EQ (composant->queryInterface (sv::IAudioProcessor_iid, (void**)&audio),
               Steinberg::kResultOk);
    if (audio == nullptr)
        return {};
    composant->setActive (false);
    composant->activateBus (sv::kAudio, sv::kInput, 0, true);
    composant->activateBus (sv::kAudio, sv::kOutput, 0, true);
    audio->setBusArrangements (&entree, 1, &sortie, 1);
    composant->setActive (true);

    std::pair<sv::SpeakerArrangement, sv::SpeakerArrangement> obtenues {};
    audio->getBusArrangement (sv::kInput, 0, obtenues.first);
    audio->getBusArrangement (sv::kOutput, 0, obtenues.second);
    audio->release();
    return obtenues;
}

bool silencieux (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; });
}

struct Cas
{
    const char* nom;
    // The arrangement the DAW asks for on its own, or none when it sets the layout through the
    // framework's hosting (which then feeds what was agreed).
    std::optional<std::pair<sv::SpeakerArrangement, sv::SpeakerArrangement>> demande;
    juce::AudioChannelSet disposition;
    Canaux entree;
    const Canaux& attendue;
    sv::SpeakerArrangement annonce; // what the plug-in must then say it has, both ways
};

// A fresh instance set to the case's layout, asked for its arrangement the DAW's way when the
// case says so, then fed the case's input: what it says and what it renders.
void verifier (const Cas& c)
{
    auto plugin = chargerVst3();
    ASSERT_NE (plugin, nullptr);
    juce::AudioProcessor::BusesLayout disposition;
    disposition.inputBuses.add (c.disposition);
    disposition.outputBuses.add (c.disposition);
    ASSERT_TRUE (plugin->setBusesLayout (disposition));
    plugin->prepareToPlay (frequenceEchantillonnage, tailleBloc);
    if (c.demande)
    {
        const auto [entree, sortie] = demander (*plugin, c.demande->first, c.demande->second);
        EXPECT_EQ (entree, c.annonce);
        EXPECT_EQ (sortie, c.annonce);
    }

    const auto sortie = rendre (*plugin, c.entree);
    EXPECT_FALSE (silencieux (sortie[0]));
    EXPECT_EQ (sortie[0], c.attendue[0]);
    if (c.attendue.size() == 2)
    {
        EXPECT_EQ (sortie[1], c.attendue[1]);
    }
    plugin->releaseResources();
}
} // namespace

TEST (CablageVst3, ChaqueDemandeDesHotesDonneLaVoixTraiteeJamaisLeSilence)
{
    const auto v = voix (3);
    const std::vector<float> silence (v.size(), 0.0f);
    const auto mono = rendreEnDirect ({v});
    const auto stereo = rendreEnDirect ({v, voix (7)});
    ASSERT_NE (mono[0], std::vector<float> (v.begin(), v.end())) << "la voix doit être réduite";

    const Cas cas[] = {
        // A mono track with strict I/O: a mono output asked of a stereo input, then two
        // channels fed both ways, the second input silent.
        {"piste mono, E/S strictes",
         std::pair {sv::SpeakerArr::kStereo, sv::SpeakerArr::kMono},
         juce::AudioChannelSet::stereo(),
         {v, silence},
         mono,
         sv::SpeakerArr::kStereo},
        // A mono track without strict I/O keeps the stereo plug-in and feeds it silence on
        // its second input.
        {"piste mono",
         std::pair {sv::SpeakerArr::kStereo, sv::SpeakerArr::kStereo},
         juce::AudioChannelSet::stereo(),
         {v, silence},
         mono,
         sv::SpeakerArr::kStereo},
        {"mono convenu",
         std::nullopt,
         juce::AudioChannelSet::mono(),
         {v},
         mono,
         sv::SpeakerArr::kMono},
        {"piste stéréo",
         std::pair {sv::SpeakerArr::kStereo, sv::SpeakerArr::kStereo},
         juce::AudioChannelSet::stereo(),
         {v, voix (7)},
         stereo,
         sv::SpeakerArr::kStereo},
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        verifier (c);
    }
}
