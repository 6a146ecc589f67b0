/*
 * One thread polls the listener and every open connection, cuts the incoming bytes into frames,
 * records each message, then hands it to the callback. Other threads may send or read the counters
 * and records meanwhile, so the connection list, the messages and the connection count change only
 * under one mutex. A connection that closes or sends a malformed frame is dropped, while the
 * others carry on.
 */
#include "PairEssai.h"

#include "../talvero/reseau/Membre.h"

#include <poll.h>
#include <sys/socket.h>

namespace essai
{

namespace
{
    constexpr juce::uint32 magieTalvero = 0x54414C56;
    // A stand-in that believes any length would be as fragile as the framework's own reader.
    constexpr juce::uint32 tailleMax = 16 * 1024 * 1024;

    // A send may take only part of the bytes, so it is repeated from where the last one stopped.
    // False means the connection failed, possibly after part of the frame had left.
    bool toutEcrire (juce::StreamingSocket& socket, const void* octets, size_t taille)
    {
        auto* p = static_cast<const char*> (octets);
        while (taille > 0)
        {
            // The plug-in may have gone: a write must not raise SIGPIPE in the peer.
            const auto n = ::send (socket.getRawSocketHandle(), p, taille, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            p += n;
            taille -= (size_t)n;
        }
        return true;
    }
} // namespace

PairEssai::PairEssai (int port_, Rappel surMessage_)
    : juce::Thread ("Pair d'essai")
    , port (port_)
    , surMessage (std::move (surMessage_))
{
    enEcoute = port > 0 && port <= 65535 && ecouteur.createListener (port, "127.0.0.1");
    if (enEcoute)
        startThread();
}

PairEssai::~PairEssai()
{
    // The thread is stopped first: it reads the list without the lock and must be out of it before
    // the sockets are destroyed.
    stopThread (4000);
    const std::lock_guard<std::mutex> garde (verrou);
    clients.clear();
    ecouteur.close();
}

juce::MemoryBlock PairEssai::trame (const juce::String& texte, juce::uint32 magie)
{
    return talvero::reseau::encadrer (texte, magie);
}

std::vector<PairEssai::Recu> PairEssai::recus() const
{
    const std::lock_guard<std::mutex> garde (verrou);
    return messages;
}

int PairEssai::nbConnexions() const
{
    const std::lock_guard<std::mutex> garde (verrou);
    return compteur;
}

int PairEssai::nbOuvertes() const
{
    const std::lock_guard<std::mutex> garde (verrou);
    return (int)clients.size();
}

bool PairEssai::envoyer (const juce::var& message, int connexion)
{
    return envoyerTexte (juce::JSON::toString (message, true), connexion);
}

bool PairEssai::envoyerTexte (const juce::String& texte, int connexion)
{
    const auto bloc = trame (texte);
    return envoyerOctets (bloc.getData(), bloc.getSize(), connexion);
}

bool PairEssai::envoyerOctets (const void* octets, size_t taille, int connexion)
{
    const std::lock_guard<std::mutex> garde (verrou);
    bool envoye = false;
    // The write stands left of the ||, so one success does not skip the remaining connections. The
    // result is true when at least one connection took all the bytes, and false when no number
    // matches.
    for (auto& c : clients)
        if (connexion == 0 || c.numero == connexion)
            envoye = toutEcrire (*c.socket, octets, taille) || envoye;
    return envoye;
}

void PairEssai::run()
{
    // Only this thread adds or removes clients, so it reads the list without the lock.
    while (!threadShouldExit())
    {
        std::vector<pollfd> attente {{ecouteur.getRawSocketHandle(), POLLIN, 0}};
        for (const auto& c : clients)
            attente.push_back ({c.socket->getRawSocketHandle(), POLLIN, 0});

        // The 50 ms limit lets the loop notice a stop request when nothing arrives.
        if (poll (attente.data(), (nfds_t)attente.size(), 50) <= 0)
            continue;

        // Entry i of the poll list is client i - 1. Closed clients are noted by number and erased
        // after the loop, since erasing at once would shift that pairing.
        std::vector<int> fermes;
        for (size_t i = 1; i < attente.size(); ++i)
            if ((attente[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !lire (clients[i - 1]))
                fermes.push_back (clients[i - 1].numero);

        const std::lock_guard<std::mutex> garde (verrou);
        for (const int numero : fermes)
            std::erase_if (clients, [numero] (const Client& c) { return c.numero == numero; });

        // Numbers start at 1 and are not reused, which leaves 0 free to mean every connection.
        if ((attente[0].revents & POLLIN) != 0)
            if (auto* s = ecouteur.waitForNextConnection())
                clients.push_back ({++compteur, std::unique_ptr<juce::StreamingSocket> (s)});
    }
}

// Reads one whole frame: magic number, payload length, both little-endian, then the payload. False
// makes the caller drop the connection, because after a bad header the start of the next frame is
// unknown. A length of 0 is valid and recorded as an empty text.
bool PairEssai::lire (Client& client)
{
    juce::uint8 entete[8];
    if (client.socket->read (entete, 8, true) != 8)
        return false;
    const auto magie = juce::ByteOrder::littleEndianInt (entete);
    const auto taille = juce::ByteOrder::littleEndianInt (entete + 4);
    if (magie != magieTalvero || taille > tailleMax)
        return false;

    juce::MemoryBlock bloc ((size_t)taille);
    if (taille > 0 && client.socket->read (bloc.getData(), (int)taille, true) != (int)taille)
        return false;

    Recu recu;
    recu.connexion = client.numero;
    recu.texte = juce::String::fromUTF8 (static_cast<const char*> (bloc.getData()), (int)taille);
    recu.message = juce::JSON::parse (recu.texte);
    {
        const std::lock_guard<std::mutex> garde (verrou);
        messages.push_back (recu);
    }
    // Called with the lock released: a callback that sends takes the same non-recursive mutex and
    // would otherwise deadlock.
    if (surMessage)
        surMessage (*this, recu);
    return true;
}

} // namespace essai
