#pragma once

// The automatic-setting controller: on a click it captures up to six seconds of non-silent input
// from the audio thread, hands the capture to a computation on a worker thread, applies the
// proposed values as user gestures the host can record, and keeps the previous values for one
// level of undo. It knows nothing of what the computation does or which parameters it sets.

#include "Resultat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace talvero::autoreglage
{

enum class Etat : int
{
    repos = 0,  // idle
    ecoute = 1, // capturing, timer running
    calcul = 2, // the worker computes, timer running
    pose = 3,   // a result is applied; the previous values are kept
    echec = 4   // failed; the status text says why
};

inline constexpr double secondesCapture = 6.0;
inline constexpr double secondesMinimum = 2.0;
inline constexpr double attenteMaxMs = 25000.0;
inline constexpr int periodeMs = 100;
// -60 dBFS: quieter blocks are pauses in the playback and must not use up the capture.
inline constexpr float seuilSilence = 0.001f;

// The failure reasons the controller itself gives (UTF-8).
inline constexpr const char* raisonRienEntendu =
    "je n'ai rien entendu : lance la lecture d'un passage où ta piste joue, puis clique sur Auto";
inline constexpr const char* raisonPasPret = "le plugin n'est pas encore prêt : relance la lecture";
inline constexpr const char* raisonCalculEchoue = "le calcul a échoué";

// The status line for a failure: "Auto : " + reason + ".".
juce::String texteEchec (const juce::String& raison);

// Capture length in samples for a rate: six seconds, rounded up; 0 for a rate no host can run.
int longueurCapture (double frequenceEchantillonnage);

// Fewest captured samples worth computing on: two seconds.
int minimumCapture (double frequenceEchantillonnage);

// The capture rule, shared with offline tools so they hear a file the way the plug-in would:
// copies the block into tampon at position, as much as fits, unless the block is silent (peak
// under seuilSilence), flagged as cleared or empty. A block with fewer channels than tampon fills
// the extra ones from its last channel. Returns the number of samples copied. Never allocates.
int capturer (juce::AudioBuffer<float>& tampon,
              int position,
              const juce::AudioBuffer<float>& bloc) noexcept;

class Auto : public juce::Timer
{
public:
    using Calcul = std::function<Resultat (const juce::AudioBuffer<float>&, double)>;

    Auto();
    ~Auto() override;
    void timerCallback() override;

    // From prepareToPlay: sizes the capture for six seconds of one or two channels.
    void preparer (double frequenceEchantillonnage, int nbCanaux);

    // Audio thread, every block's input before anything alters it. No lock, no allocation.
    void ecouter (const juce::AudioBuffer<float>& bloc) noexcept;

    // The Auto button's click; what it does depends on the state.
    void basculer (juce::AudioProcessorValueTreeState& arbre);

    // The status line, read whole under the lock.
    juce::String lireTexte() const;

    // Sets each value as a user gesture the host can record, clamped into its parameter's range:
    // the path a result takes, open to offline tools that apply one of their own.
    static void appliquer (juce::AudioProcessorValueTreeState& arbre, const Valeurs& paires);

    // Where the controller stands, for the button and the tools; any thread.
    Etat etatActuel() const { return etat.load(); }
    int echantillonsCaptures() const { return position.load (std::memory_order_acquire); }
    // The capture's length: published apart from the capture, which a prepare on another thread
    // may be resizing.
    int capacite() const { return longueur.load(); }
    bool ecouteEnCours() const { return enEcoute.load (std::memory_order_acquire); }
    // Message thread, while no prepare runs: the capture itself, and the values a click would
    // restore.
    const juce::AudioBuffer<float>& tamponCapture() const { return tampon; }
    const Valeurs& valeursAvant() const { return avant; }

    // The computation, the clock in milliseconds and the way the worker is started; tests
    // replace them to let 25 seconds pass at once or to make the start fail.
    Calcul fonctionCalcul;
    std::function<double()> horloge;
    std::function<std::thread (std::function<void()>)> demarrerFil;

private:
    void lancerCalcul (int nbEchantillons);
    void poser (const Valeurs& paires);
    void echouer (const juce::String& raison);
    void ecrireTexte (const juce::String& nouveau);

    mutable std::mutex verrou;
    juce::AudioBuffer<float> tampon;
    juce::AudioBuffer<float> copie;
    // Written under verrou by preparer, which the host may call from any thread; atomic so the
    // timer can read it without the lock.
    std::atomic<double> frequenceEchantillonnage {0.0};
    double debutMs = 0.0;
    std::atomic<int> position {0};
    std::atomic<bool> enEcoute {false};
    std::atomic<bool> fini {false};
    std::atomic<Etat> etat {Etat::repos};
    juce::AudioProcessorValueTreeState* parametres = nullptr;
    std::thread fil;
    Valeurs valeurs;
    juce::String message;
    juce::String erreur;
    Valeurs avant;
    juce::String texte;
    std::atomic<int> longueur {0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Auto)
};

} // namespace talvero::autoreglage
