#pragma once

// An instance's side of the local link to the companion analyser: a thread that finds the
// analyser on one of six loopback ports (the members of one process take turns looking, and all
// connect once one finds it), introduces the instance, keeps it told of the parameter
// list and sends whatever the instance has to say; the connection receives the analyser's
// messages and hands them to the message thread.

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace talvero::reseau
{

// Both ends put this in front of every message; anything else on the wire ends the connection.
inline constexpr juce::uint32 magie = 0x54414C56;

// Far above any real message: a header announcing more is a broken or hostile peer.
inline constexpr juce::uint32 tailleMaxMessage = 1024 * 1024;

inline constexpr int portParDefaut = 47860;
inline constexpr int nbPorts = 6;

// The first port of the scan for a value of "TALVERO_PORT_ESSAI" (null when unset): its leading
// decimal digits when they make 1025 to 65530, so that all six ports exist; otherwise 47860.
int portDepuis (const char* texte);

// portDepuis of the environment, read once per process.
int premierPort();

// One frame as it goes on the wire: the magic number and the payload's length, both
// little-endian, then the payload's UTF-8 bytes. Test peers pass another magic number.
juce::MemoryBlock encadrer (const juce::String& texte, juce::uint32 magieTrame = magie);

// A JSON object holding the pairs in the given order (the order they go out on the wire).
juce::var objet (std::initializer_list<std::pair<juce::Identifier, juce::var>> paires);

class Membre : public juce::Thread
{
public:
    class Connexion;

    Membre (const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    void run() override;

    // Queues one message for the link's thread; dropped when not connected or when the
    // analyser has stopped reading and the queue is full. Any thread, never blocks on the socket.
    void envoyer (const juce::var& message);

    std::function<juce::var()> fournirParametres;
    std::function<void (const juce::String&, float)> reglerValeur;
    std::function<void (const juce::String&, float)> reglerBrut;
    std::function<void (const juce::var&)> autreMessage;

    juce::String logiciel;
    const juce::String plugin, role, version;
    const juce::String id;

    std::unique_ptr<Connexion> connexion;
    std::mutex verrou;
    juce::String piste;
    juce::String dernierEnvoi;
    std::atomic<bool> connecte {false};

    static constexpr int delaiConnexionMs = 250;
    static constexpr int periodeParametresMs = 250;
    static constexpr int pauseApresEchecMs = 2000;
    static constexpr size_t tailleMaxFile = 64;

private:
    bool chercher();
    void oublierConnexion();
    void controlerParametres();
    bool viderFile();
    juce::var listeParametres();

    // Framed messages waiting for the link's thread, which alone writes to the socket; guarded
    // by verrou. "bonjour" is put first when a connection is published, so nothing can overtake it.
    std::vector<juce::MemoryBlock> file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Membre)
};

// The framework's connection type, but reading and writing its own socket: the framework's reader
// trusts any announced length and goes silent after a bad header without reporting the loss.
class Membre::Connexion : public juce::InterprocessConnection
{
public:
    explicit Connexion (Membre& m);
    ~Connexion() override;

    // Connects to the loopback port; the reader starts with demarrer(), once the connection is
    // published, so that a peer closing at once is seen after it is known.
    bool connecter (int port, int delaiMs);
    void demarrer();

    // Writes one framed message; on the link's thread only. False when the connection is lost
    // (peer gone, or not reading for longer than delaiEcritureMs).
    bool ecrire (const juce::MemoryBlock& trame);

    bool estOuverte() const { return ouverte.load(); }

    // Shuts the socket down without releasing it, waking any thread blocked on it. Any thread.
    void couper();

    void connectionMade() override {}
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    Membre& membre;

    static constexpr int delaiEcritureMs = 2000;

    // Whether a payload is safe to hand to the framework's JSON parser: valid UTF-8, nesting and
    // digit runs small enough that the parser neither overflows its stack nor its integers.
    static bool lisible (const juce::MemoryBlock& message);

    // Builds the frame (header and payload) for a message.
    static juce::MemoryBlock trame (const juce::var& message);

    // The payload length an incoming 8-byte header announces, or -1 when the connection must
    // end: another magic number, or more than tailleMaxMessage.
    static int64_t tailleAnnoncee (const juce::uint8* entete);

private:
    struct Garde;
    class Lecteur;

    void livrer (juce::MemoryBlock message);
    void signalerPerte();

    juce::StreamingSocket socket;
    std::atomic<bool> ouverte {false};
    std::shared_ptr<Garde> garde;
    std::unique_ptr<Lecteur> lecteur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Connexion)
};

} // namespace talvero::reseau
