#pragma once

// The host-facing processor: parameters, the audio callback around the engine, latency, bus
// layouts, bypass, the measurements the editor and the link read, and the saved state.

#include "../engine/Moteur.h"
#include "../talvero/autoreglage/Auto.h"
#include "../talvero/reseau/Membre.h"
#include "Mesures.h"
#include "Reglages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class VeloutaProcessor : public juce::AudioProcessor
{
    // Declared first so that it goes last: see the destructor.
    std::unique_ptr<juce::MessageManagerLock> verrouDestruction;

public:
    VeloutaProcessor();
    ~VeloutaProcessor() override;

    const juce::String getName() const override { return "Velouta"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return JucePlugin_Name; }
    void changeProgramName (int, const juce::String&) override {}
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The saved state's XML when setStateInformation would adopt the block, else null and
    // `raison` says why in French: a tool can refuse a state file before it changes anything.
    static std::unique_ptr<juce::XmlElement>
    lireEtat (const void* data, int sizeInBytes, juce::String& raison);
    static std::unique_ptr<juce::XmlElement> lireEtat (const void* data, int sizeInBytes);
    // The parameter tree's type, the saved state's root tag, and the framework's magic number
    // that opens a block of XML ("VC2!").
    static constexpr const char* typeEtat = "VELOUTA";
    static constexpr juce::uint32 magieEtat = 0x21324356;

    // The host's track name, passed on to the companion.
    void updateTrackProperties (const TrackProperties& properties) override;

    // Offline work (a renderer, a tool) has no companion to feed or to obey: stops the link and
    // leaves the feed, whose sweep every 300 ms would otherwise empty the accumulators a summary
    // reads.
    void passerHorsLigne();

    // The channel count the engine works on: the main input's, clamped to 1..2.
    int nbCanaux() const;

    static constexpr int tailleMorceau = 1024;

    // The parameters as the host, the editor and the tools reach them.
    juce::AudioProcessorValueTreeState& parametres() { return arbre; }
    // The settings the next block will run at, stepped as the engine takes them. Lock-free.
    velouta::Reglages reglages() const;

    // Written by the audio callbacks alone, read lock-free by the editor, the feed and the tools.
    velouta::Mesures& mesures() { return releves; }
    const velouta::Mesures& mesures() const { return releves; }

    // The companion link, and the Auto button's controller.
    talvero::reseau::Membre& membre() { return lien; }
    talvero::autoreglage::Auto& autoReglage() { return controleurAuto; }

    // The rate and look-ahead of the last prepare, for the editor: prepareToPlay may run on
    // another thread while it paints. 0 until the first prepare.
    double frequenceEchantillonnagePreparee() const { return fePreparee.load(); }
    int latencePreparee() const { return latenceEnEchantillons.load(); }

    // Which build of the engine's loop runs: the tests hold every build to the same bits. Takes
    // effect at the next prepare.
    void choisirBoucle (velouta::Moteur::Boucle voulue);
    velouta::Moteur::Boucle boucle() const;

private:
    // Every 300 ms takes the feed's accumulators of each processor of the process and, while
    // sound passes and the companion is there, sends them as that processor's "mesures". One
    // thread serves them all, so that an idle host with many instances is woken three times a
    // second rather than three times per instance.
    class FilMesures : public juce::Thread
    {
    public:
        FilMesures();
        ~FilMesures() override;
        void run() override;

        void inscrire (VeloutaProcessor& p);
        // Once it returns the thread no longer touches p.
        void retirer (VeloutaProcessor& p);

        static constexpr int periodeMs = 300;
        static constexpr double activiteMs = 1000.0;

    private:
        static void servir (VeloutaProcessor& p);

        std::mutex verrou; // held while a processor is served
        std::vector<VeloutaProcessor*> processeurs;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilMesures)
    };

public:
    // The "mesures" message for one period's accumulators (nb > 0).
    static juce::var messageMesures (
        float crete, float creteReduction, double sommeReduction, double sommeEnergie, int64_t nb);

private:
    // Runs the engine over the block and measures it; returns the input's peak.
    float traiterMoteur (juce::AudioBuffer<float>& buffer, int canaux, const velouta::Reglages& r);
    int ouvrirBloc (juce::AudioBuffer<float>& buffer);
    void adopterEtat (const juce::XmlElement& xml);

    juce::AudioProcessorValueTreeState arbre;
    velouta::Moteur moteur;
    talvero::reseau::Membre lien {"Velouta", "plugin", JucePlugin_VersionString};
    velouta::Mesures releves;
    // Whether the feed follows the accumulators for a connected companion: its own, touched only
    // while it serves this processor.
    bool sommesPourLeLien = false;
    std::vector<std::atomic<float>*> valeursBrutes;
    std::atomic<double> fePreparee {0.0};
    std::atomic<int> latenceEnEchantillons {0};
    juce::SharedResourcePointer<FilMesures> filMesures;

    // Audio-thread scratch, touched only there and in prepareToPlay.
    std::array<float, tailleMorceau> entreeMono {};
    std::array<float, tailleMorceau> sortieReduction {};
    std::array<float, tailleMorceau> sortieEnergie {};
    std::array<double, tailleMorceau> sortieRapport {};

    // Last member: destroyed first, so its worker is joined while everything else still stands.
    talvero::autoreglage::Auto controleurAuto;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeloutaProcessor)
};
