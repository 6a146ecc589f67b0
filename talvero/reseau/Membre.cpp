#include "Membre.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace talvero::reseau
{

namespace
{

    // The members of one process that are looking for the companion take turns: one scans every
    // pauseApresEchecMs while the others sleep, and a scan that finds it wakes them all to scan at
    // once. Many idle instances thus cost one scan, not one each, and still all connect within a
    // scan of the companion's arrival.
    class Recherche
    {
    public:
        static Recherche& commune()
        {
            static Recherche r;
            return r;
        }

        // Whether m scans now; otherwise m is told (notify) when it may.
        bool demander (Membre& m)
        {
            const std::lock_guard<std::mutex> garde (verrou);
            if (ouvert || eclaireur == nullptr || eclaireur == &m)
            {
                if (!ouvert)
                    eclaireur = &m;
                enAttente.erase (std::remove (enAttente.begin(), enAttente.end(), &m),
                                 enAttente.end());
                return true;
            }
            if (std::find (enAttente.begin(), enAttente.end(), &m) == enAttente.end())
                enAttente.push_back (&m);
            return false;
        }

        void conclure (Membre& m, bool trouve)
        {
            const std::lock_guard<std::mutex> garde (verrou);
            ouvert = trouve;
            if (trouve)
            {
                if (eclaireur == &m)
                    eclaireur = nullptr;
                for (auto* attente : enAttente)
                    attente->notify();
                enAttente.clear();
            }
            else if (eclaireur == nullptr)
                eclaireur = &m;
        }

        // m no longer scans: a member waiting takes its turn.
        void retirer (Membre& m)
        {
            const std::lock_guard<std::mutex> garde (verrou);
            enAttente.erase (std::remove (enAttente.begin(), enAttente.end(), &m), enAttente.end());
            if (eclaireur != &m)
                return;
            eclaireur = nullptr;
            if (!enAttente.empty())
                enAttente.front()->notify();
        }

    private:
        Recherche() = default;

        std::mutex verrou;
        Membre* eclaireur = nullptr; // whose turn it is to scan
        bool ouvert = false;         // the last scan found the companion: every member scans
        std::vector<Membre*> enAttente;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Recherche)
    };

} // namespace

int portDepuis (const char* texte)
{
    if (texte == nullptr)
        return portParDefaut;

    // Read the way atoi does (blanks, a sign, digits, whatever follows ignored), but a number
    // too long for a long is refused rather than wrapped, and only where all six ports exist.
    const char* c = texte;
    while (*c == ' ' || (*c >= '\t' && *c <= '\r'))
        ++c;
    const bool negatif = *c == '-';
    if (*c == '+' || *c == '-')
        ++c;

    long valeur = 0;
    const auto lu = std::from_chars (c, c + std::strlen (c), valeur);
    if (lu.ec != std::errc() || negatif || valeur < 1025 || valeur > 65535 - (nbPorts - 1))
        return portParDefaut;
    return (int)valeur;
}

int premierPort()
{
    static const int port = portDepuis (std::getenv ("TALVERO_PORT_ESSAI"));
    return port;
}

juce::var objet (std::initializer_list<std::pair<juce::Identifier, juce::var>> paires)
{
    auto* o = new juce::DynamicObject();
    juce::var resultat (o);
    for (const auto& [cle, valeur] : paires)
        o->setProperty (cle, valeur);
    return resultat;
}

Membre::Membre (const juce::String& plugin_,
                const juce::String& role_,
                const juce::String& version_)
    : juce::Thread ("Reseau Talvero")
    , plugin (plugin_)
    , role (role_)
    , version (version_)
    , id (juce::Uuid().toString())
{
}

Membre::~Membre()
{
    signalThreadShouldExit();
    {
        // Wake the thread if it is writing to a peer that stopped reading: it must not be ended
        // by force, which could leave verrou locked.
        const std::lock_guard<std::mutex> garde (verrou);
        if (connexion != nullptr)
            connexion->couper();
    }
    stopThread (3000);
    Recherche::commune().retirer (*this);
    oublierConnexion();
}

void Membre::run()
{
    // Writing to a peer that has just gone raises SIGPIPE, whose default action would end the
    // host. This thread does all the writing; a failed write counts as a lost connection.
    sigset_t sigpipe;
    sigemptyset (&sigpipe);
    sigaddset (&sigpipe, SIGPIPE);
    pthread_sigmask (SIG_BLOCK, &sigpipe, nullptr);

    double prochainControle = 0.0;
    while (!threadShouldExit())
    {
        // The reader may lose a connection before this thread publishes it, so its callback alone
        // cannot be trusted to clear connecte: look at the connection itself too.
        if (!connecte.load() || connexion == nullptr || !connexion->estOuverte())
        {
            oublierConnexion();
            auto& recherche = Recherche::commune();
            if (!recherche.demander (*this))
            {
                wait (-1);
                continue;
            }
            const bool trouve = chercher();
            recherche.conclure (*this, trouve);
            if (!trouve)
            {
                wait (pauseApresEchecMs);
                continue;
            }
            prochainControle = juce::Time::getMillisecondCounterHiRes() + periodeParametresMs;
        }

        if (juce::Time::getMillisecondCounterHiRes() >= prochainControle)
        {
            controlerParametres();
            prochainControle = juce::Time::getMillisecondCounterHiRes() + periodeParametresMs;
        }

        if (!viderFile())
            continue;

        // envoyer() wakes this wait, so queued messages go out at once.
        const auto reste = prochainControle - juce::Time::getMillisecondCounterHiRes();
        wait (juce::jlimit (1, periodeParametresMs, (int)std::ceil (reste)));
    }
    // A member stopped for offline work lives on: its turn must not stay with it.
    Recherche::commune().retirer (*this);
}

bool Membre::chercher()
{
    const int premier = premierPort();
    for (int k = 0; k < nbPorts && !threadShouldExit(); ++k)
    {
        auto nouvelle = std::make_unique<Connexion> (*this);
        if (!nouvelle->connecter (premier + k, delaiConnexionMs))
            continue;
        if (threadShouldExit())
            return false;

        const auto liste = listeParametres();
        const auto texteListe = juce::JSON::toString (liste, true);
        {
            // "bonjour" takes the head of the queue before connecte lets anyone else in, and
            // reads the track name under the same lock that renaming takes.
            const std::lock_guard<std::mutex> garde (verrou);
            file.clear();
            file.push_back (Connexion::trame (objet ({{"type", "bonjour"},
                                                      {"id", id},
                                                      {"plugin", plugin},
                                                      {"role", role},
                                                      {"version", version},
                                                      {"piste", piste},
                                                      {"logiciel", logiciel},
                                                      {"parametres", liste}})));
            connexion = std::move (nouvelle);
            connecte.store (true);
        }
        dernierEnvoi = texteListe;
        connexion->demarrer();
        return true;
    }
    return false;
}

void Membre::oublierConnexion()
{
    std::unique_ptr<Connexion> ancienne;
    {
        const std::lock_guard<std::mutex> garde (verrou);
        ancienne = std::move (connexion);
        connecte.store (false);
        file.clear();
    }
    // Destroyed outside the lock: it waits for its reader and for a message being handled on
    // the message thread.
    ancienne.reset();
}

juce::var Membre::listeParametres()
{
    return fournirParametres ? fournirParametres() : juce::var (juce::Array<juce::var>());
}

void Membre::controlerParametres()
{
    const auto liste = listeParametres();
    const auto texte = juce::JSON::toString (liste, true);
    if (texte == dernierEnvoi)
        return;
    dernierEnvoi = texte;
    envoyer (objet ({{"type", "parametres"}, {"parametres", liste}}));
}

bool Membre::viderFile()
{
    std::vector<juce::MemoryBlock> aEcrire;
    {
        const std::lock_guard<std::mutex> garde (verrou);
        aEcrire.swap (file);
    }
    for (const auto& trame : aEcrire)
        if (!connexion->ecrire (trame))
            return false;
    return true;
}

void Membre::envoyer (const juce::var& message)
{
    if (!connecte.load())
        return;

    auto trame = Connexion::trame (message);
    // A peer that guards its input as we do would close on anything larger.
    if (trame.getSize() > 8 + (size_t)tailleMaxMessage)
        return;

    {
        const std::lock_guard<std::mutex> garde (verrou);
        if (connexion == nullptr || !connecte.load() || file.size() >= tailleMaxFile)
            return;
        file.push_back (std::move (trame));
    }
    notify();
}

} // namespace talvero::reseau
