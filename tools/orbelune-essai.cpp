// orbelune-essai: a stand-in for the companion analyser, to watch and drive the link by hand or
// from tests. See `orbelune-essai --aide`.

#include "PairEssai.h"

#include "talvero/reseau/Membre.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace
{
const char* const aide =
    R"(orbelune-essai : tient la place d'Orbelune pour essayer le lien de Velouta.

Usage : orbelune-essai [--port N] [--bienvenue] [--regler ID brut|valeur V]... [--messages N]

  --port N        écoute sur 127.0.0.1:N (par défaut le premier port des greffons :
                  TALVERO_PORT_ESSAI s'il est valable, sinon 47860)
  --bienvenue     répond "bienvenue" à chaque "bonjour"
  --regler ...    envoie ce réglage après chaque "bonjour" (répétable)
  --messages N    s'arrête après avoir reçu N messages

Chaque message reçu s'écrit sur une ligne JSON. Commandes sur l'entrée standard, envoyées à
tous les greffons reliés :
  bienvenue
  regler ID brut V        (valeur réelle : regler seuil brut -30)
  regler ID valeur V      (valeur normalisée 0..1 : regler mix valeur 0.5)
  {...}                   un objet JSON envoyé tel quel
  quitter
)";

struct Options
{
    int port = talvero::reseau::premierPort();
    bool bienvenue = false;
    // Built once from the command line, then sent in this order after each "bonjour".
    std::vector<juce::var> reglages;
    // Zero sets no limit: the count is compared after being incremented, so it starts at 1.
    int messages = 0;
    bool aide = false;
    juce::String erreur;
};

// Filters by character before getDoubleValue, which would turn a plain word into 0: "-30" and
// "1e3" pass, "abc" and a lone "-" do not.
bool estNombre (const juce::String& texte)
{
    return texte.isNotEmpty() && texte.containsOnly ("0123456789+-.eE") &&
           texte.containsAnyOf ("0123456789");
}

// "ID brut|valeur V" as a "regler" message; void when the words do not make one.
juce::var reglage (const juce::String& id, const juce::String& sorte, const juce::String& valeur)
{
    if (id.isEmpty() || (sorte != "brut" && sorte != "valeur") || !estNombre (valeur))
        return {};
    // The kind of value becomes the property's name: "seuil brut -30" gives {"type": "regler",
    // "parametre": "seuil", "brut": -30}.
    return talvero::reseau::objet ({{"type", "regler"},
                                    {"parametre", id},
                                    {juce::Identifier (sorte), valeur.getDoubleValue()}});
}

// Parsing goes on after an error, so a later --aide is still seen, and a later misunderstood word
// replaces the earlier message.
Options lireOptions (const juce::StringArray& a)
{
    Options o;
    for (int i = 0; i < a.size(); ++i)
    {
        if (a[i] == "--aide" || a[i] == "--help")
            o.aide = true;
        else if (a[i] == "--bienvenue")
            o.bienvenue = true;
        else if ((a[i] == "--port" || a[i] == "--messages") && i + 1 < a.size() &&
                 a[i + 1].containsOnly ("0123456789") && a[i + 1].length() <= 5)
        {
            // At most five digits reach this point, so the conversion cannot overflow; 99999 gets
            // through here and is refused as a port by the range check below. The target is chosen
            // before i moves on to the number.
            auto& cible = a[i] == "--port" ? o.port : o.messages;
            cible = a[++i].getIntValue();
        }
        else if (a[i] == "--regler" && i + 3 < a.size() &&
                 !reglage (a[i + 1], a[i + 2], a[i + 3]).isVoid())
        {
            o.reglages.push_back (reglage (a[i + 1], a[i + 2], a[i + 3]));
            // Skips the three words just used, or the next turns would reject them as unknown
            // arguments.
            i += 3;
        }
        else
            o.erreur = "argument incompris : " + a[i];
    }
    if (o.erreur.isEmpty() && (o.port < 1 || o.port > 65535))
        o.erreur = "port hors de 1..65535";
    return o;
}

// One lock for both output streams, since the command thread and the message callback both write;
// each line comes out whole, and is flushed at once for a reader on a pipe.
std::mutex sortie;

// Lines are UTF-8 text; the framework's String would read a plain char literal as Latin-1.
void ecrire (std::ostream& flux, const std::string& ligne)
{
    const std::lock_guard<std::mutex> garde (sortie);
    flux << ligne << std::endl;
}

// Reads the commands of the standard input without blocking the end of the program.
class Commandes : public juce::Thread
{
public:
    Commandes (essai::PairEssai& p, juce::WaitableEvent& f)
        : juce::Thread ("Commandes")
        , pair (p)
        , fin (f)
    {
        startThread();
    }

    // The thread wakes from poll at least every 100 ms to check its exit flag, well within this
    // one-second limit.
    ~Commandes() override { stopThread (1000); }

    void run() override
    {
        std::string tampon;
        while (!threadShouldExit())
        {
            pollfd entree {STDIN_FILENO, POLLIN, 0};
            if (poll (&entree, 1, 100) <= 0)
                continue;
            char octets[4096];
            // A read may end mid-line or bring several lines: complete ones are run in order and
            // the remainder waits in tampon. Decoding whole lines also keeps a UTF-8 character
            // split between two reads intact.
            const auto n = ::read (STDIN_FILENO, octets, sizeof (octets));
            if (n <= 0)
                return; // no more commands; keep serving until --messages or a signal
            tampon.append (octets, (size_t)n);
            for (auto fin_ = tampon.find ('\n'); fin_ != std::string::npos;
                 fin_ = tampon.find ('\n'))
            {
                executer (juce::String::fromUTF8 (tampon.data(), (int)fin_).trim());
                tampon.erase (0, fin_ + 1);
            }
        }
    }

private:
    void executer (const juce::String& ligne)
    {
        auto mots = juce::StringArray::fromTokens (ligne, true);
        if (ligne.isEmpty())
            return;
        // Only wakes main, which then destroys this object and stops the thread; the loop keeps
        // running until then.
        if (ligne == "quitter")
            fin.signal();
        else if (ligne.startsWith ("{"))
            pair.envoyerTexte (ligne);
        else if (ligne == "bienvenue")
            pair.envoyer (talvero::reseau::objet ({{"type", "bienvenue"}}));
        else if (mots.size() == 4 && mots[0] == "regler" &&
                 !reglage (mots[1], mots[2], mots[3]).isVoid())
            pair.envoyer (reglage (mots[1], mots[2], mots[3]));
        else
            ecrire (std::cerr, "Commande incomprise : " + ligne.toStdString());
    }

    essai::PairEssai& pair;
    juce::WaitableEvent& fin;
};
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    const auto options = lireOptions (arguments);
    // Tested before the error, so --aide prints the help and returns 0 even beside a bad argument.
    if (options.aide)
    {
        std::cout << aide;
        return 0;
    }
    if (options.erreur.isNotEmpty())
    {
        std::cerr << "Erreur : " << options.erreur.toStdString()
                  << ".\nPour l'aide : orbelune-essai --aide\n";
        return 2;
    }

    // The event and the counter are declared before the server because its callback holds
    // references to both: they must be destroyed after it.
    juce::WaitableEvent fin;
    std::atomic<int> nbRecus {0};
    essai::PairEssai serveur (
        options.port,
        [&] (essai::PairEssai& pair, const essai::PairEssai::Recu& recu)
        {
            // Anything but a JSON object is printed as a quoted JSON string, whose escaped line
            // breaks keep the output at one line per message.
            const auto ligne = recu.message.isObject() ? juce::JSON::toString (recu.message, true)
                                                       : juce::JSON::toString (recu.texte);
            ecrire (std::cout, ligne.toStdString());
            if (recu.message.getProperty ("type", {}) == "bonjour")
            {
                // Answers go only to the connection that said "bonjour", the welcome ahead of the
                // settings, whereas typed commands go to every connected plug-in.
                if (options.bienvenue)
                    pair.envoyer (talvero::reseau::objet ({{"type", "bienvenue"}}), recu.connexion);
                for (const auto& r : options.reglages)
                    pair.envoyer (r, recu.connexion);
            }
            // Counted after the replies, so the last expected message is still answered: with
            // --messages 3, the third one gets its replies and then ends the wait.
            if (++nbRecus == options.messages)
                fin.signal();
        });
    if (!serveur.ecoute())
    {
        std::cerr << "Erreur : impossible d'écouter sur 127.0.0.1:" << options.port << ".\n";
        return 1;
    }
    // Sent to the error stream so that standard output carries nothing but the JSON lines.
    ecrire (std::cerr, "À l'écoute sur 127.0.0.1:" + std::to_string (options.port) + ".");

    // Declared last, hence destroyed first: its thread stops before the server and the event it
    // refers to disappear.
    Commandes commandes (serveur, fin);
    // Waits without a time limit; a signal given before this line is kept by the event, so an
    // early "quitter" or message count is not lost.
    fin.wait (-1);
    return 0;
}
