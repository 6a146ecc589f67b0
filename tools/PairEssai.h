#pragma once

// A stand-in for the companion analyser: listens on one loopback port, accepts any number of
// plug-in instances, reads their framed messages and can send them messages or raw bytes. Used by
// the orbelune-essai program and by the link's tests.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace essai
{

class PairEssai : private juce::Thread
{
public:
    struct Recu
    {
        int connexion = 0;  // 1 for the first accepted connection, 2 for the next...
        juce::String texte; // the payload as received
        juce::var message;  // parsed; void when the payload is not JSON
    };

    using Rappel = std::function<void (PairEssai&, const Recu&)>;

    // Listens on 127.0.0.1:port. surMessage, when given, is called on the peer's own thread for
    // every message, after it is recorded; it may send.
    explicit PairEssai (int port, Rappel surMessage = {});
    ~PairEssai() override;

    bool ecoute() const { return enEcoute; }
    const int port;

    std::vector<Recu> recus() const;
    int nbConnexions() const; // accepted so far
    int nbOuvertes() const;   // still open

    // Frames and sends to one connection (by its number), or to every open one when 0.
    bool envoyer (const juce::var& message, int connexion = 0);
    bool envoyerTexte (const juce::String& texte, int connexion = 0);
    // Raw bytes, framing included, for tests of what the plug-in must refuse.
    bool envoyerOctets (const void* octets, size_t taille, int connexion = 0);

    static juce::MemoryBlock trame (const juce::String& texte, juce::uint32 magie = 0x54414C56);

private:
    struct Client
    {
        int numero;
        std::unique_ptr<juce::StreamingSocket> socket;
    };

    void run() override;
    bool lire (Client& client);

    juce::StreamingSocket ecouteur;
    bool enEcoute = false;
    Rappel surMessage;

    mutable std::mutex verrou;
    std::vector<Client> clients;
    std::vector<Recu> messages;
    int compteur = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PairEssai)
};

} // namespace essai
