#include "Membre.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <sys/time.h>

namespace talvero::reseau
{

namespace
{
    // Messages read but not yet handled by the message thread; past this the reader stops
    // reading, so a flooding peer cannot fill the memory.
    constexpr int maxEnAttente = 16;

    // A number the parameter functions can take: an integer or a double that stays finite as a
    // float. Huge values are ignored rather than clamped, since ranges would turn them into NaN.
    bool nombre (const juce::var& v, double& resultat)
    {
        if (!(v.isInt() || v.isInt64() || v.isDouble()))
            return false;
        resultat = (double)v;
        return std::isfinite (resultat) &&
               std::abs (resultat) <= (double)std::numeric_limits<float>::max();
    }

    // What the framework's parser can take safely: one object or array and nothing around it
    // but blanks (the parser would ignore what follows). The parser also recurses once per
    // nesting level, and accumulates an integer part in 64 bits and an exponent in 32 without
    // checking for overflow. Fed one character at a time.
    class Balayage
    {
    public:
        // False as soon as the text is refused.
        bool lire (char c)
        {
            if (guillemet != 0)
                lireDansChaine (c);
            else if (!lireHorsChaine (c))
                return false;
            if (!chiffre (c) || guillemet != 0)
                chiffres = 0;
            avantAvant = avant;
            avant = c;
            return true;
        }

        bool complet() const { return fini && guillemet == 0; }

    private:
        static constexpr int profondeurMax = 32, chiffresEntierMax = 18, chiffresExposantMax = 9;

        static bool blanc (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
        static bool chiffre (char c) { return c >= '0' && c <= '9'; }

        void lireDansChaine (char c)
        {
            if (echappe)
                echappe = false;
            else if (c == '\\')
                echappe = true;
            else if (c == guillemet)
                guillemet = 0;
        }

        bool lireHorsChaine (char c)
        {
            if (profondeur == 0 && !blanc (c) && (fini || (c != '{' && c != '[')))
                return false;
            if (chiffre (c))
                return compterChiffre();
            if (c == '"' || c == '\'')
                guillemet = c;
            else if (c == '{' || c == '[')
                return ++profondeur <= profondeurMax;
            else if (c == '}' || c == ']')
                fini = --profondeur == 0;
            return true;
        }

        // A run of digits is limited by what it is: a fraction's are not accumulated, an
        // exponent's go into 32 bits, an integer part's into 64.
        bool compterChiffre()
        {
            if (chiffres == 0)
            {
                const bool exposant =
                    avant == 'e' || avant == 'E' ||
                    ((avant == '+' || avant == '-') && (avantAvant == 'e' || avantAvant == 'E'));
                limite = avant == '.' ? std::numeric_limits<int>::max()
                         : exposant   ? chiffresExposantMax
                                      : chiffresEntierMax;
            }
            return ++chiffres <= limite;
        }

        int profondeur = 0;
        bool fini = false;
        char guillemet = 0; // the parser takes both quote characters
        bool echappe = false;
        char avant = 0, avantAvant = 0;
        int chiffres = 0, limite = chiffresEntierMax;
    };
} // namespace

// Lets callbacks already queued on the message thread find out that their connection is gone,
// and makes the destructor wait for one that is running.
struct Membre::Connexion::Garde
{
    std::mutex verrou;
    Connexion* cible = nullptr;
    std::atomic<int> enAttente {0};

    template <typename Action> void siVivante (Action&& action)
    {
        const std::lock_guard<std::mutex> garde (verrou);
        if (cible != nullptr)
            action (*cible);
    }

    void eteindre()
    {
        const std::lock_guard<std::mutex> garde (verrou);
        cible = nullptr;
    }
};

class Membre::Connexion::Lecteur : public juce::Thread
{
public:
    explicit Lecteur (Connexion& c)
        : juce::Thread ("Reseau Talvero lecture")
        , connexion (c)
    {
    }

    void run() override
    {
        while (!threadShouldExit() && lireUnMessage())
        {
        }
        connexion.signalerPerte();
    }

private:
    // False when the connection must end: closed, broken, or speaking something else.
    bool lireUnMessage()
    {
        if (connexion.garde->enAttente.load() >= maxEnAttente)
        {
            wait (5);
            return true;
        }

        auto& socket = connexion.socket;
        const int pret = socket.waitUntilReady (true, 100);
        if (pret <= 0)
            return pret == 0;

        juce::uint8 entete[8];
        if (socket.read (entete, (int)sizeof (entete), true) != (int)sizeof (entete))
            return false;
        const auto taille = tailleAnnoncee (entete);
        if (taille < 0)
            return false;
        if (taille == 0)
            return true;

        juce::MemoryBlock message ((size_t)taille);
        if (socket.read (message.getData(), (int)taille, true) != (int)taille)
            return false;
        connexion.livrer (std::move (message));
        return true;
    }

    Connexion& connexion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lecteur)
};

Membre::Connexion::Connexion (Membre& m)
    : juce::InterprocessConnection (true, magie)
    , membre (m)
    , garde (std::make_shared<Garde>())
{
    garde->cible = this;
}

Membre::Connexion::~Connexion()
{
    garde->eteindre();
    couper();
    if (lecteur != nullptr)
        lecteur->stopThread (2000);
    socket.close();
    // The framework's side never held a socket; called as its contract asks.
    disconnect (0, Notify::no);
}

bool Membre::Connexion::connecter (int port, int delaiMs)
{
    if (port < 1 || port > 65535 || !socket.connect ("127.0.0.1", port, delaiMs))
        return false;

    // A peer that stops reading would otherwise hold the writer for ever.
    timeval delai {};
    delai.tv_sec = delaiEcritureMs / 1000;
    delai.tv_usec = (delaiEcritureMs % 1000) * 1000;
    setsockopt (socket.getRawSocketHandle(), SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof (delai));
    ouverte.store (true);
    return true;
}

void Membre::Connexion::demarrer()
{
    lecteur = std::make_unique<Lecteur> (*this);
    lecteur->startThread();
}

bool Membre::Connexion::ecrire (const juce::MemoryBlock& trame)
{
    const int h = socket.getRawSocketHandle();
    auto* octets = static_cast<const char*> (trame.getData());
    size_t reste = trame.getSize();
    while (reste > 0 && ouverte.load())
    {
        const auto n = ::send (h, octets, reste, MSG_NOSIGNAL);
        if (n > 0)
        {
            octets += n;
            reste -= (size_t)n;
        }
        else if (!(n < 0 && errno == EINTR))
        {
            ouverte.store (false);
            couper();
        }
    }
    return reste == 0;
}

void Membre::Connexion::couper()
{
    // Shut down, not closed: the descriptor stays ours until the reader has stopped, so no
    // other socket can take its number while a thread still uses it.
    if (const int h = socket.getRawSocketHandle(); h >= 0)
        ::shutdown (h, SHUT_RDWR);
}

void Membre::Connexion::signalerPerte()
{
    ouverte.store (false);
    couper();
    juce::MessageManager::callAsync ([g = garde]
                                     { g->siVivante ([] (Connexion& c) { c.connectionLost(); }); });
}

void Membre::Connexion::livrer (juce::MemoryBlock message)
{
    garde->enAttente.fetch_add (1);
    const bool poste = juce::MessageManager::callAsync (
        [g = garde, m = std::move (message)]
        {
            g->enAttente.fetch_sub (1);
            g->siVivante ([&m] (Connexion& c) { c.messageReceived (m); });
        });
    if (!poste)
        garde->enAttente.fetch_sub (1);
}

void Membre::Connexion::connectionLost()
{
    membre.connecte.store (false);
}

void Membre::Connexion::messageReceived (const juce::MemoryBlock& bloc)
{
    if (!lisible (bloc))
        return;
    const auto message = juce::JSON::parse (
        juce::String::fromUTF8 (static_cast<const char*> (bloc.getData()), (int)bloc.getSize()));
    auto* o = message.getDynamicObject();
    if (o == nullptr)
        return;

    const auto type = o->getProperty ("type").toString();
    if (type == "bienvenue")
        return;
    if (type != "regler")
    {
        if (membre.autreMessage)
            membre.autreMessage (message);
        return;
    }

    // "brut" wins when present, even when it is unusable: the peer meant a real value.
    const auto parametre = o->getProperty ("parametre").toString();
    double valeur = 0.0;
    if (o->hasProperty ("brut"))
    {
        if (nombre (o->getProperty ("brut"), valeur) && membre.reglerBrut)
            membre.reglerBrut (parametre, (float)valeur);
    }
    else if (!o->hasProperty ("valeur") || nombre (o->getProperty ("valeur"), valeur))
    {
        if (membre.reglerValeur)
            membre.reglerValeur (parametre, (float)valeur);
    }
}

bool Membre::Connexion::lisible (const juce::MemoryBlock& message)
{
    const auto* texte = static_cast<const char*> (message.getData());
    const auto taille = message.getSize();

    // Decoding stops at a zero byte but the check would not look past it, and a sequence cut at
    // the end makes the decoder read beyond the block: reject both.
    if (taille == 0 || std::memchr (texte, 0, taille) != nullptr ||
        !juce::CharPointer_UTF8::isValidString (texte, (int)taille))
        return false;

    Balayage balayage;
    for (size_t i = 0; i < taille; ++i)
        if (!balayage.lire (texte[i]))
            return false;
    return balayage.complet();
}

int64_t Membre::Connexion::tailleAnnoncee (const juce::uint8* entete)
{
    const auto magieLue = juce::ByteOrder::littleEndianInt (entete);
    const auto taille = juce::ByteOrder::littleEndianInt (entete + 4);
    if (magieLue != magie || taille > tailleMaxMessage)
        return -1;
    return (int64_t)taille;
}

juce::MemoryBlock Membre::Connexion::trame (const juce::var& message)
{
    return encadrer (juce::JSON::toString (message, true));
}

juce::MemoryBlock encadrer (const juce::String& texte, juce::uint32 magieTrame)
{
    const auto taille = texte.getNumBytesAsUTF8();
    // The stream writes its ints little-endian, as the header is read back.
    juce::MemoryOutputStream flux (8 + taille);
    flux.writeInt ((int)magieTrame);
    flux.writeInt ((int)taille);
    flux.write (texte.toRawUTF8(), taille);
    return flux.getMemoryBlock();
}

} // namespace talvero::reseau
