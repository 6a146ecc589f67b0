// The link to the companion analyser, against a real TCP peer on the loopback interface: finding
// the peer, what the plug-in says and when, what it accepts, what it refuses without harm, and how
// fast it lets go.

#include "Aides.h"
#include "Fils.h"
#include "Signaux.h"

#include "talvero/reseau/Membre.h"
#include "tools/PairEssai.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

using talvero::reseau::premierPort;

namespace
{
// A loopback socket bound to the port, listening or not; closed with the object.
struct Prise
{
    // ok ends up true only when the bind succeeded and, if ecoute is set, the listen too. A port
    // that is bound but not listening stays taken while the system refuses connections to it,
    // which is how a test imitates a busy port without a companion.
    Prise (int port, bool ecoute, int tampon = 0)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        const int oui = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof (oui));
        // Set before listen, since connections completed from the backlog take their receive
        // buffer from the listening socket.
        if (tampon > 0)
            ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &tampon, sizeof (tampon));
        sockaddr_in adresse {};
        adresse.sin_family = AF_INET;
        adresse.sin_port = htons ((uint16_t)port);
        adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // The listen is skipped when the bind fails, and ok is false in either failure. Callers
        // must check it, as nothing is thrown.
        ok = ::bind (fd, (sockaddr*)&adresse, sizeof (adresse)) == 0 &&
             (!ecoute || ::listen (fd, 8) == 0);
    }
    ~Prise() { ::close (fd); }

    int fd = -1;
    bool ok = false;
};

// Every instance in this binary looks for its companion on six free ports picked here, before
// any test creates one: never a real analyser's port, nor another run's. Plain sockets, as this
// runs before the framework is initialised.
int choisirPorts()
{
    std::random_device hasard;
    // The highest base is 20000 + 8 * 1499 = 31992, so the sixth port is at most 31997. A step of
    // 8 for six ports means two draws give either the same range or ranges that do not overlap.
    std::uniform_int_distribution<int> tirage (0, 1499);
    for (int essai = 0; essai < 100; ++essai)
    {
        // Below the ephemeral range, so that no outgoing connection is using them.
        const int base = 20000 + 8 * tirage (hasard);
        bool libres = true;
        // Each probe is a temporary that closes its socket at the end of the statement, so the
        // ports are free again when this returns. Listening as well as binding matters: with
        // SO_REUSEADDR, a bind alone may succeed on a port another socket has bound too.
        for (int k = 0; k < talvero::reseau::nbPorts && libres; ++k)
            libres = Prise (base + k, true).ok;
        if (libres)
        {
            ::setenv ("TALVERO_PORT_ESSAI", std::to_string (base).c_str(), 1);
            return base;
        }
    }
    // Zero means that a hundred draws found no free range. The environment is then left as it was,
    // and the first test reports it.
    return 0;
}

// Initialised at namespace scope so that the choice is made before main starts the tests.
const int basePorts = choisirPorts();

using aides::attendre;

// Runs the message loop for at least ms milliseconds, in slices of 10. Sleeping instead would hold
// back whatever the plug-in posts to the message thread, because the tests run on that very
// thread.
void pomper (int ms)
{
    const double fin = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < fin)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// Keeps the order of reception. Connection 0 stands for all of them, which is possible because the
// peer numbers its connections from 1. A message that is not an object has no type and matches no
// name asked for here.
std::vector<juce::var>
deType (const essai::PairEssai& pair, const juce::String& type, int connexion = 0)
{
    std::vector<juce::var> resultat;
    for (const auto& r : pair.recus())
        if ((connexion == 0 || r.connexion == connexion) && r.message["type"].toString() == type)
            resultat.push_back (r.message);
    return resultat;
}

// Names come out in the order the object holds them, so comparing the result with a list checks
// the order of the fields as well as their presence. Anything but an object gives an empty list.
juce::StringArray cles (const juce::var& objet)
{
    juce::StringArray noms;
    if (auto* o = objet.getDynamicObject())
        for (const auto& p : o->getProperties())
            noms.add (p.name.toString());
    return noms;
}

// The value is in the parameter's own units (dB, Hz, %), not normalised. The identifier must
// exist, because an unknown one yields a null pointer that is dereferenced here.
float valeur (VeloutaProcessor& p, const char* id)
{
    return p.parametres().getRawParameterValue (id)->load();
}

// Snapshot in the order of velouta::IDS, which is also the order of the list sent to the
// companion: index 5 is "sortie".
std::array<float, 7> valeurs (VeloutaProcessor& p)
{
    std::array<float, 7> v {};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = valeur (p, velouta::IDS[i]);
    return v;
}

// A frame built by hand, so that the tests do not share the plug-in's framing code, and so that
// the header can lie.
std::string trame (const std::string& charge, juce::uint32 magie, juce::uint32 taille)
{
    juce::MemoryOutputStream entete;
    // writeInt writes the low byte first, so the header is eight bytes: the magic number, then the
    // length, both little-endian.
    entete.writeInt ((int)magie);
    entete.writeInt ((int)taille);
    // The size is passed explicitly because the header contains zero bytes, at which a plain C
    // string would end.
    return std::string (static_cast<const char*> (entete.getData()), entete.getDataSize()) + charge;
}

std::string trame (const std::string& charge)
{
    // The true length counts bytes, not characters, and includes a zero byte inside the payload.
    return trame (charge, 0x54414C56, (juce::uint32)charge.size());
}

bool envoyer (essai::PairEssai& pair, const std::string& octets)
{
    return pair.envoyerOctets (octets.data(), octets.size());
}

std::string regler (const char* id, const char* membre, double v)
{
    // The raw literal in the middle of the expression is just the three characters that close the
    // identifier and open the next key. membre becomes that key, "brut" or "valeur". Nothing is
    // escaped, so neither text may contain a quote.
    return juce::String (R"({"type":"regler","parametre":")" + juce::String (id) + R"(",")" +
                         membre + "\":" + juce::String (v) + "}")
        .toStdString();
}

bool estIdentifiant (const juce::String& id)
{
    // 32 hexadecimal digits, that is 128 bits, in lower case only: the same identifier in capitals
    // would be refused.
    return id.length() == 32 && id.containsOnly ("0123456789abcdef");
}

// One processor linked to a peer on the given port of the six.
struct Lien
{
    // decalage runs from 0 to 5 and picks one of the six ports the plug-in scans.
    explicit Lien (int decalage = 0)
        : pair (premierPort() + decalage)
    {
    }

    bool relie()
    {
        // The greeting, not the connection, is what counts as linked: once it has arrived, both
        // sides have seen the link work.
        return attendre ([this] { return !deType (pair, "bonjour").empty(); });
    }

    // The order of these two members matters. The peer is built first, so it is there when the
    // processor starts looking, and it is destroyed last, so the processor goes away with its
    // companion still present.
    essai::PairEssai pair;
    VeloutaProcessor processeur;
};
} // namespace

TEST (Reseau, PremierPortLuDansLEnvironnement)
{
    struct Cas
    {
        const char* texte;
        int port;
    };
    // A port is accepted from 1025 to 65530, because the five that follow the first must exist
    // too: 65530 + 5 = 65535 is the last valid port, and 65531 would need 65536. Everything else
    // falls back on 47860, including an absent or empty text. Reading is lenient: leading spaces,
    // one plus sign, leading zeros and trailing letters are tolerated.
    const Cas cas[] = {
        {nullptr, 47860},
        {"", 47860},
        {"50000", 50000},
        {"1024", 47860},
        {"1025", 1025},
        {"65530", 65530},
        {"65531", 47860},
        {"70000", 47860},
        {"abc", 47860},
        {" 50000x", 50000},
        {"+50000", 50000},
        {"-50000", 47860},
        {"+-50000", 47860},
        {"00050000", 50000},
        {"4295017296", 47860}, // 2^32 + 50000: no wrap-around
        {"99999999999999999999999999", 47860},
    };
    // The null entry stands for an unset variable, and a null char pointer must not be streamed,
    // hence the replacement text in the message.
    for (const auto& c : cas)
        EXPECT_EQ (talvero::reseau::portDepuis (c.texte), c.port)
            << (c.texte ? c.texte : "(absente)");

    // Checked before the comparison so that a machine without a free range gives a clear message
    // instead of a mismatch of port numbers.
    ASSERT_NE (basePorts, 0) << "aucune plage de ports libre";
    EXPECT_EQ (premierPort(), basePorts);
}

TEST (Reseau, LaListeDecritLesSeptParametres)
{
    VeloutaProcessor p;
    // Stops here if no provider was installed, since the rest of the test calls it.
    ASSERT_TRUE (p.membre().fournirParametres);

    struct Attendu
    {
        const char *id, *nom;
        double valeur, brut;
        const char* texte;
        int pas;
    };
    // valeur is the position between 0 and 1, brut the same setting in its own units, and pas the
    // number of positions, both ends included. For "seuil", which runs from -50 to 0 dB, -20 dB
    // gives 30 / 50 = 0.6, and steps of 0.1 dB give 501 positions. "mix" goes from 0 to 100 % by
    // 1, hence 101.
    const Attendu attendus[] = {
        {"seuil", "Threshold", 0.6, -20.0, "-20.0 dB", 501},
        {"frequence", "Frequency", 0.5987383, 6000.0, "6000 Hz", 10001},
        {"plage", "Range", 0.4, 8.0, "8.0 dB", 201},
        {"mode", "Mode", 0.0, 0.0, "Split", 2},
        {"ecoute", "Listen", 0.0, 0.0, "Off", 2},
        {"sortie", "Output", 0.5, 0.0, "0.0 dB", 241},
        {"mix", "Mix", 1.0, 100.0, "100 %", 101},
    };
    const auto liste = p.membre().fournirParametres();
    ASSERT_TRUE (liste.isArray());
    ASSERT_EQ (liste.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& a = attendus[i];
        const auto e = liste[i];
        EXPECT_EQ (cles (e), juce::StringArray ({"id", "nom", "valeur", "brut", "texte", "pas"}));
        EXPECT_EQ (e["id"].toString(), a.id);
        EXPECT_EQ (e["nom"].toString(), a.nom);
        EXPECT_NEAR ((double)e["valeur"], a.valeur, 1e-6) << a.id;
        EXPECT_NEAR ((double)e["brut"], a.brut, 1e-3) << a.id;
        EXPECT_EQ (e["texte"].toString(), a.texte);
        // The type is checked apart from the value, because the conversion to int on the next line
        // would also accept a floating-point number.
        EXPECT_TRUE (e["pas"].isInt()) << a.id;
        EXPECT_EQ ((int)e["pas"], a.pas) << a.id;
    }
    // Normalised values go out as the float the parameter holds, widened.
    EXPECT_TRUE (juce::JSON::toString (liste, true).contains ("0.6000000238418579"));

    // One setting of each kind: a positive gain, whose text must carry its plus sign, a choice,
    // whose text is a name, and a value with a decimal.
    aides::regler (p, "sortie", 3.0f);
    aides::regler (p, "mode", 1.0f);
    aides::regler (p, "seuil", -33.3f);
    // Each call builds the list from the current values, so it has to be asked for again after the
    // changes.
    const auto apres = p.membre().fournirParametres();
    EXPECT_EQ (apres[5]["texte"].toString(), "+3.0 dB");
    EXPECT_NEAR ((double)apres[5]["brut"], 3.0, 1e-3);
    EXPECT_EQ (apres[3]["texte"].toString(), "Wide");
    EXPECT_EQ ((double)apres[3]["brut"], 1.0);
    EXPECT_EQ ((double)apres[3]["valeur"], 1.0);
    EXPECT_EQ (apres[0]["texte"].toString(), "-33.3 dB");
}

TEST (Reseau, TrouveLeCompagnonAuTroisiemePortEtDitBonjourDAbord)
{
    // The first two ports are taken but refuse connections.
    const Prise refus1 (premierPort(), false), refus2 (premierPort() + 1, false);
    ASSERT_TRUE (refus1.ok && refus2.ok);
    // An offset of 2 puts the peer on the third port, just after the two that refuse.
    Lien lien (2);
    ASSERT_TRUE (lien.pair.ecoute());
    ASSERT_TRUE (lien.relie());
    auto& p = lien.processeur;

    // The very first message received must be the greeting, hence front() on the whole record
    // rather than a search by type.
    const auto recus = lien.pair.recus();
    const auto bonjour = recus.front().message;
    EXPECT_EQ (bonjour["type"].toString(), "bonjour");
    // The refused attempts on the first two ports must not show up here: the peer has seen a
    // single connection, numbered 1.
    EXPECT_EQ (recus.front().connexion, 1);
    EXPECT_EQ (cles (bonjour),
               juce::StringArray (
                   {"type", "id", "plugin", "role", "version", "piste", "logiciel", "parametres"}));
    EXPECT_EQ (bonjour["id"].toString(), p.membre().id);
    EXPECT_TRUE (estIdentifiant (p.membre().id)) << p.membre().id;
    EXPECT_EQ (bonjour["plugin"].toString(), "Velouta");
    EXPECT_EQ (bonjour["role"].toString(), "plugin");
    EXPECT_EQ (bonjour["version"].toString(), VELOUTA_VERSION_PROJET);
    // With no track name from the host, the field is still present and holds an empty string, not
    // null.
    EXPECT_TRUE (bonjour["piste"].isString());
    EXPECT_EQ (bonjour["piste"].toString(), "");
    EXPECT_EQ (bonjour["logiciel"].toString(),
               juce::String (juce::PluginHostType().getHostDescription()));
    ASSERT_EQ (bonjour["parametres"].size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (bonjour["parametres"][i]["id"].toString(), velouta::IDS[(size_t)i]);
    EXPECT_TRUE (p.membre().connecte.load());

    // Unchanged, the list is not sent again.
    pomper (1000);
    EXPECT_TRUE (deType (lien.pair, "parametres").empty());

    // A change goes out as the new list.
    aides::regler (p, "seuil", -30.0f);
    // Waits for exactly one list, which is also the count from which the next part measures.
    ASSERT_TRUE (attendre ([&] { return deType (lien.pair, "parametres").size() == 1; }, 1000));
    const auto liste = deType (lien.pair, "parametres").front()["parametres"];
    EXPECT_NEAR ((double)liste[0]["brut"], -30.0, 1e-3);
    EXPECT_EQ (liste[0]["texte"].toString(), "-30.0 dB");

    // Moved all the time, the list goes out every 250 ms: about eight times in two seconds,
    // never on every change, and not at half the pace.
    const auto avant = deType (lien.pair, "parametres").size();
    const double fin = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    for (int k = 0; juce::Time::getMillisecondCounterHiRes() < fin; ++k)
    {
        // Sweeps from -10.0 to +9.9 dB by 0.1, which is the step of the parameter and stays inside
        // its range, so every pass is a real change. At one pass every 20 ms or so, that makes
        // about a hundred changes for some eight lists.
        aides::regler (p, "sortie", (float)(k % 200) * 0.1f - 10.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    // Less than one period: it lets the lists already sent arrive without leaving time for many
    // more.
    pomper (100);
    const auto envois = deType (lien.pair, "parametres").size() - avant;
    // 2000 / 250 = 8 expected, with two either way for the phase of the timer and a loaded
    // machine.
    EXPECT_GE (envois, 6u);
    EXPECT_LE (envois, 10u);
    EXPECT_EQ (lien.pair.nbConnexions(), 1);
}

TEST (Reseau, LesReglagesDuCompagnonSontAppliquesEtBornes)
{
    Lien lien;
    ASSERT_TRUE (lien.relie());
    auto& p = lien.processeur;

    // Counts the starts and ends of gestures. The two are kept apart so that a gesture opened but
    // not closed would show.
    struct Gestes : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool debut) override { ++(debut ? debuts : fins); }
        int debuts = 0, fins = 0;
    } gestes;
    auto* seuil = p.parametres().getParameter ("seuil");
    seuil->addListener (&gestes);

    struct Cas
    {
        std::string message;
        const char* id;
        float attendu;
    };
    // "brut" is in the parameter's units and "valeur" is normalised: 0.5 of -50 to 0 dB is -25 dB.
    // When both are given, "brut" wins, since 0.2 would have given -40 and not -10. With neither,
    // the setting goes to the bottom of its range. Out-of-range values are clamped, as 20000 Hz
    // becomes 12000, and values between two steps are rounded, as 3.04 becomes 3.0.
    const Cas cas[] = {
        {regler ("seuil", "brut", -30.0), "seuil", -30.0f},
        {regler ("seuil", "valeur", 0.5), "seuil", -25.0f},
        {R"({"type":"regler","parametre":"seuil","brut":-10,"valeur":0.2})", "seuil", -10.0f},
        {R"({"type":"regler","parametre":"seuil"})", "seuil", -50.0f},
        {regler ("frequence", "brut", 20000.0), "frequence", 12000.0f},
        {regler ("plage", "brut", -3.0), "plage", 0.0f},
        {regler ("mix", "valeur", 1.5), "mix", 100.0f},
        {regler ("mix", "valeur", -2.0), "mix", 0.0f},
        {regler ("mode", "brut", 1.0), "mode", 1.0f},
        {regler ("sortie", "brut", 3.04), "sortie", 3.0f},
    };
    for (const auto& c : cas)
    {
        ASSERT_TRUE (envoyer (lien.pair, trame (c.message)));
        // Each message is awaited before the next goes out, so that a later order on the same
        // parameter cannot hide its result. Every "seuil" target differs from the value before it,
        // so the wait cannot end on the old one.
        EXPECT_TRUE (
            attendre ([&] { return std::abs (valeur (p, c.id) - c.attendu) < 1e-3f; }, 3000))
            << c.message << " -> " << valeur (p, c.id);
    }
    // Each change is one gesture, as a user's would be.
    EXPECT_EQ (gestes.debuts, 4);
    EXPECT_EQ (gestes.fins, 4);
    // The listener is declared after the link and so is destroyed before the processor, which
    // would otherwise keep a dangling pointer.
    seuil->removeListener (&gestes);
}

TEST (Reseau, LesMessagesIllisiblesNeChangentRien)
{
    Lien lien;
    ASSERT_TRUE (lien.relie());
    auto& p = lien.processeur;
    std::vector<juce::var> autres;
    // Receives the messages that the link does not handle itself. The two expected at the end are
    // the object without a type and the one of type "inconnu"; arrays, numbers and strings do not
    // get here.
    p.membre().autreMessage = [&] (const juce::var& m) { autres.push_back (m); };
    const auto avant = valeurs (p);

    // A parser that calls itself for each bracket would go 100000 levels deep and could exhaust
    // the stack. The order placed before the brackets is valid, so applying the start of a message
    // that is refused as a whole would show.
    const std::string tresImbrique = R"({"type":"regler","parametre":"seuil","brut":-40,"x":)" +
                                     std::string (100000, '[') + std::string (100000, ']') + "}";
    // The parser also takes single quotes: a double quote inside them must not hide the rest.
    const std::string tresImbriqueApresUneApostrophe = R"({"type":"bienvenue","x":'"',"y":)" +
                                                       std::string (100000, '[') +
                                                       std::string (100000, ']') + "}";
    // Nearly all carry -40 dB, or 0.2 which is the same setting, while the parameter stands at
    // -20, so one applied by mistake is visible. A number in quotes is not a number. 1e400
    // overflows to infinity; 1e39 fits a double but not a float, whose limit is about 3.4e38. The
    // last ones are a valid object followed by something else, a zero byte at which a C string
    // would stop, and broken UTF-8: a lead byte without its continuation, then a three-byte
    // character cut short.
    const std::string charges[] = {
        "pas du JSON",
        "",
        "[1,2,3]",
        "42",
        R"("regler")",
        R"({"parametre":"seuil","brut":-40})", // no type: handed to autreMessage
        R"({"type":"inconnu","parametre":"seuil","brut":-40})",
        R"({"type":"bienvenue","parametre":"seuil","brut":-40})",
        R"({"type":"regler","parametre":"inconnu","brut":1})",
        R"({"type":"regler","parametre":"Seuil","brut":-40})",
        R"({"type":"regler","brut":-40})",
        R"({"type":"regler","parametre":"seuil","brut":"-40"})",
        R"({"type":"regler","parametre":"seuil","brut":true})",
        R"({"type":"regler","parametre":"seuil","brut":null})",
        R"({"type":"regler","parametre":"seuil","brut":[-40]})",
        R"({"type":"regler","parametre":"seuil","brut":"abc","valeur":0.2})",
        R"({"type":"regler","parametre":"seuil","valeur":"0.5"})",
        R"({"type":"regler","parametre":"seuil","valeur":null})",
        R"({"type":"regler","parametre":"seuil","brut":1e400})",
        R"({"type":"regler","parametre":"seuil","brut":-1e400})",
        R"({"type":"regler","parametre":"seuil","brut":1e39})",
        R"({"type":"regler","parametre":"seuil","valeur":-1e39})",
        R"({"type":"regler","parametre":"seuil","brut":-99999999999999999999999999})",
        R"({"type":"regler","parametre":"seuil","brut":-4e99999999999})",
        R"({"type":"regler","parametre":"seuil","brut":-40)",
        R"({"type":"regler","parametre":"seuil","brut":-40} et la suite)",
        std::string (R"({"type":"regler","parametre":"seuil","brut":-40})") + '\0' + "x",
        "{\"type\":\"regler\",\"parametre\":\"seuil\",\"brut\":-40,\"x\":\"\xC3\"}",
        std::string (R"({"type":"regler","parametre":"seuil","brut":-40})") + "\xE2\x82",
        tresImbrique,
        tresImbriqueApresUneApostrophe,
    };
    // The test thread is also the message thread: let it drain as it sends, since the plug-in
    // stops reading while too many messages wait for it.
    for (const auto& c : charges)
    {
        ASSERT_TRUE (envoyer (lien.pair, trame (c)));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Handled in order: once this one is applied, all the others have been seen.
    ASSERT_TRUE (envoyer (lien.pair, trame (regler ("sortie", "brut", 2.0))));
    ASSERT_TRUE (attendre ([&] { return valeur (p, "sortie") == 2.0f; }));

    // "sortie" was moved by the closing message, so its old value is put back before the
    // comparison. The other six must be equal to the bit, not merely close.
    auto apres = valeurs (p);
    apres[5] = avant[5];
    EXPECT_EQ (apres, avant);
    ASSERT_EQ (autres.size(), 2u);
    EXPECT_FALSE (autres[0].hasProperty ("type"));
    EXPECT_EQ (autres[1]["type"].toString(), "inconnu");
    // A frame whose payload makes no sense still has a known length, so the link skips it and
    // stays open, unlike with a bad header.
    EXPECT_EQ (lien.pair.nbConnexions(), 1);
    EXPECT_TRUE (p.membre().connecte.load());
}

TEST (Reseau, UnEnTeteInvalideFermeLaConnexionEtLeMembreRevient)
{
    Lien lien;
    ASSERT_TRUE (lien.relie());
    auto& p = lien.processeur;
    // The payload is a valid order, so a frame accepted in spite of its header would move "seuil"
    // to -40.
    const auto charge = regler ("seuil", "brut", -40.0);

    struct Cas
    {
        const char* nom;
        juce::uint32 magie, taille;
    };
    // After a wrong header nothing tells where the next frame starts, so dropping the connection
    // is the only way to get back in step. The lengths of 0x80000000 and above turn negative if
    // read as signed, and the last is the smallest one refused. None of these announced payloads
    // ever arrives in full, so the header alone must decide.
    const Cas cas[] = {
        {"autre nombre magique", 0xF2B49E2C, (juce::uint32)charge.size()},
        {"longueur 0x7FFFFFFF", 0x54414C56, 0x7FFFFFFF},
        {"longueur 0x80000000", 0x54414C56, 0x80000000},
        {"longueur 0xFFFFFFFF", 0x54414C56, 0xFFFFFFFF},
        {"1 Mio + 1", 0x54414C56, 1024 * 1024 + 1},
    };
    for (const auto& c : cas)
    {
        // Connections are numbered from 1, so the count before the bad frame, plus one, is the
        // number of the connection that should follow. Looking for the greeting under that number
        // leaves out the earlier ones.
        const int connexion = lien.pair.nbConnexions();
        ASSERT_TRUE (envoyer (lien.pair, trame (charge, c.magie, c.taille)));
        ASSERT_TRUE (
            attendre ([&] { return !deType (lien.pair, "bonjour", connexion + 1).empty(); }))
            << c.nom;
        EXPECT_EQ (deType (lien.pair, "bonjour", connexion + 1).front()["id"].toString(),
                   p.membre().id);
        // The old connection must really be closed, not just doubled by the new one.
        EXPECT_TRUE (attendre ([&] { return lien.pair.nbOuvertes() == 1; })) << c.nom;
        EXPECT_EQ (valeur (p, "seuil"), -20.0f) << c.nom;
    }

    // The bound itself is a message like any other.
    const std::string debut = R"({"type":"bienvenue","x":")", fin = "\"}";
    // Pads the payload to exactly 1 MiB: 1048576 bytes less the 25 of the start and the 2 of the
    // end leave 1048549 letters.
    const auto grand = debut + std::string (1024 * 1024 - debut.size() - fin.size(), 'a') + fin;
    const int connexions = lien.pair.nbConnexions();
    ASSERT_TRUE (envoyer (lien.pair, trame (grand)));
    // A small order sent behind the large frame shows that the link read it to the last byte: one
    // byte too many or too few and this header would not be recognised.
    ASSERT_TRUE (envoyer (lien.pair, trame (regler ("sortie", "brut", 1.0))));
    EXPECT_TRUE (attendre ([&] { return valeur (p, "sortie") == 1.0f; }));
    EXPECT_EQ (lien.pair.nbConnexions(), connexions);
}

TEST (Reseau, ChaqueInstanceGardeSonIdentiteQuandLeCompagnonRedemarre)
{
    // Held by pointer so that the companion can be stopped and started again in the middle of the
    // test.
    auto pair = std::make_unique<essai::PairEssai> (premierPort() + 1);
    VeloutaProcessor a, b;
    ASSERT_TRUE (attendre ([&] { return deType (*pair, "bonjour").size() == 2; }));

    // Being a set, it falls to one element if the two instances share an identifier.
    const std::set<juce::String> ids {a.membre().id, b.membre().id};
    EXPECT_EQ (ids.size(), 2u);
    EXPECT_TRUE (estIdentifiant (a.membre().id) && estIdentifiant (b.membre().id));
    std::set<juce::String> annonces;
    for (const auto& m : deType (*pair, "bonjour"))
        annonces.insert (m["id"].toString());
    EXPECT_EQ (annonces, ids);

    pair.reset();
    // Both instances must have noticed the loss before the new peer appears, so that the greetings
    // counted next come from real reconnections.
    ASSERT_TRUE (
        attendre ([&] { return !a.membre().connecte.load() && !b.membre().connecte.load(); }));
    pair = std::make_unique<essai::PairEssai> (premierPort() + 1);
    ASSERT_TRUE (pair->ecoute());
    // The new peer starts with an empty record, so these two greetings are new ones.
    ASSERT_TRUE (attendre ([&] { return deType (*pair, "bonjour").size() == 2; }, 12000));
    annonces.clear();
    for (const auto& m : deType (*pair, "bonjour"))
        annonces.insert (m["id"].toString());
    EXPECT_EQ (annonces, ids);
}

TEST (Reseau, UnNomDePisteNePartQuUneFoisParNom)
{
    VeloutaProcessor p;
    juce::AudioProcessor::TrackProperties piste;
    piste.name = "Avant";
    p.updateTrackProperties (piste); // no companion yet: kept for the greeting

    essai::PairEssai pair (premierPort());
    ASSERT_TRUE (attendre ([&] { return !deType (pair, "bonjour").empty(); }));
    EXPECT_EQ (deType (pair, "bonjour").front()["piste"].toString(), "Avant");

    // Only a non-empty name that differs from the last one sent goes out: the second "Voix" is a
    // repeat, and the empty name is ignored without being remembered, so the "Chœurs" after it is
    // a repeat too. The last "Voix" goes out again because "Chœurs" came between. That leaves
    // three messages.
    for (const char* nom : {"Voix", "Voix", "Chœurs", "", "Chœurs", "Voix"})
    {
        piste.name = juce::String::fromUTF8 (nom);
        p.updateTrackProperties (piste);
    }
    ASSERT_TRUE (attendre ([&] { return deType (pair, "piste").size() >= 3; }));
    // The wait above ends at the third message; this leaves time for a fourth, unwanted one to
    // arrive before the exact comparison.
    pomper (500);
    juce::StringArray noms;
    for (const auto& m : deType (pair, "piste"))
    {
        EXPECT_EQ (cles (m), juce::StringArray ({"type", "piste"}));
        noms.add (m["piste"].toString());
    }
    EXPECT_EQ (noms, juce::StringArray ("Voix", juce::String::fromUTF8 ("Chœurs"), "Voix"));
}

TEST (Reseau, ChiffresDesMesures)
{
    struct Cas
    {
        // The peaks are the linear input level and the reduction in dB; the sums run over nb
        // samples and are turned into means.
        float crete, creteReduction;
        double sommeReduction, sommeEnergie;
        int64_t nb;
        double entree, reduction, sifflantes;
    };
    // First row: 1200 / 1000 = 1.2 dB of mean reduction, and an energy of 100 / 1000 = 0.1, or -10
    // dB. A peak uses 20 log10, so 0.5 gives -6.0206, while an energy uses 10 log10. Levels have a
    // floor of -150 dB: a peak of 1e-9 would be -180.
    const Cas cas[] = {
        {1.0f, 6.0f, 1200.0, 100.0, 1000, 0.0, 1.2, -10.0},
        {0.5f, 0.0f, 0.0, 480 * 1e-4, 480, -6.0206, 0.0, -40.0},
        {1e-9f, 3.0f, 960.0, 0.0, 480, -150.0, 2.0, -150.0},
        {0.0f, 0.0f, 0.0, 1e-15, 1, -150.0, 0.0, -150.0}, // a mean of 1e-15 does not exceed it
        {0.001f, 0.0f, 0.0, 2e-15, 1, -60.0, 0.0, -146.9897},
    };
    for (const auto& c : cas)
    {
        const auto m = VeloutaProcessor::messageMesures (
            c.crete, c.creteReduction, c.sommeReduction, c.sommeEnergie, c.nb);
        EXPECT_EQ (
            cles (m),
            juce::StringArray ({"type", "entree", "reduction", "reductionCrete", "sifflantes"}));
        EXPECT_EQ (m["type"].toString(), "mesures");
        EXPECT_NEAR ((double)m["entree"], c.entree, 1e-4) << c.crete;
        EXPECT_NEAR ((double)m["reduction"], c.reduction, 1e-9);
        // The peak reduction is passed on as it is, only widened to double, so the comparison can
        // be exact.
        EXPECT_EQ ((double)m["reductionCrete"], (double)c.creteReduction);
        EXPECT_NEAR ((double)m["sifflantes"], c.sifflantes, 1e-4) << c.sommeEnergie;
    }
}

TEST (Reseau, LesMesuresNeCoulentQuePendantLeSon)
{
    essai::PairEssai pair (premierPort());
    auto p = aides::processeur (1, 48000.0, 480);
    ASSERT_TRUE (attendre ([&] { return !deType (pair, "bonjour").empty(); }));

    // Before any sound, nothing.
    pomper (700);
    EXPECT_TRUE (deType (pair, "mesures").empty());

    // 1.5 s of sound peaking at 0.5, fed in real time.
    auto son = signaux::sinus (1000.0, 48000.0, 480, 0.4f);
    // One sample above the sine fixes the peak of each block at 0.5, or -6.0206 dB. At 48 samples
    // per cycle, the sine alone would not go beyond 0.4.
    son[7] = 0.5f;
    auto neutre = signaux::sinus (1000.0, 48000.0, 480, 1.0f);
    juce::MidiBuffer midi;
    auto traiter = [&] (const std::vector<float>& x, bool contourne)
    {
        // A new copy for each block, since processing writes its result over its input.
        juce::AudioBuffer<float> b (1, (int)x.size());
        b.copyFrom (0, 0, x.data(), (int)x.size());
        if (contourne)
            p->processBlockBypassed (b, midi);
        else
            p->processBlock (b, midi);
        // A block of 480 samples lasts 10 ms at 48 kHz, so pumping for 10 ms per block keeps the
        // feed close to real time.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    };
    const double debut = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() < debut + 1500.0)
        traiter (son, false);
    // Taken before the pause, because the delays below are counted from the last block that was
    // processed.
    const double finDuSon = juce::Time::getMillisecondCounterHiRes();
    pomper (50);

    const auto pendant = deType (pair, "mesures");
    // About 4.5 messages are expected in 1.5 s; the bounds allow for the phase of the timer and a
    // slow machine.
    EXPECT_GE (pendant.size(), 3u); // three a second
    EXPECT_LE (pendant.size(), 7u);
    for (const auto& m : pendant)
    {
        EXPECT_NEAR ((double)m["entree"], -6.0206, 1e-3);
        EXPECT_GE ((double)m["reduction"], 0.0);
        // A peak cannot be lower than the mean over the same samples.
        EXPECT_GE ((double)m["reductionCrete"], (double)m["reduction"]);
        EXPECT_TRUE (std::isfinite ((double)m["sifflantes"]));
    }

    // Bypassed, sound still passes through the engine, but the feed stops a second after the
    // last processed block with sound.
    size_t apresUneSeconde = 0;
    while (juce::Time::getMillisecondCounterHiRes() < finDuSon + 2600.0)
    {
        traiter (neutre, true);
        // The count keeps being refreshed until 1.5 s after the sound, which is the one second of
        // feed plus half a second of margin. From then to 2.6 s it is frozen, and the final
        // comparison shows that nothing more arrived.
        if (juce::Time::getMillisecondCounterHiRes() < finDuSon + 1500.0)
            apresUneSeconde = deType (pair, "mesures").size();
    }
    EXPECT_GT (apresUneSeconde, pendant.size()); // the last second still flowed
    EXPECT_EQ (deType (pair, "mesures").size(), apresUneSeconde);
}

// One feed serves every instance of the process: each still gets its own measurements, on its
// own connection, and one going away stops nothing for the others.
TEST (Reseau, LesMesuresDeChaqueInstanceSuiventSaPropreConnexion)
{
    essai::PairEssai pair (premierPort());
    std::vector<std::unique_ptr<VeloutaProcessor>> p;
    for (int k = 0; k < 3; ++k)
        p.push_back (aides::processeur (1, 48000.0, 480));
    ASSERT_TRUE (attendre ([&] { return deType (pair, "bonjour").size() == 3; }));
    // The order of the connections need not follow the order of creation, so the greeting is what
    // ties each instance to its connection.
    std::map<juce::String, int> connexionDe; // by instance identifier
    for (const auto& r : pair.recus())
        if (r.message["type"].toString() == "bonjour")
            connexionDe[r.message["id"].toString()] = r.connexion;

    // Peaks of 0.5 into the first, none into the second, 0.25 into the third.
    const float cretes[] = {0.5f, 0.0f, 0.25f};
    juce::MidiBuffer midi;
    // Feeds every live instance that has a peak to play. A silent one receives no block at all,
    // and one already destroyed is skipped.
    auto jouer = [&] (double ms)
    {
        const double fin = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < fin)
        {
            for (size_t k = 0; k < p.size(); ++k)
                if (p[k] != nullptr && cretes[k] > 0.0f)
                {
                    // The sine stays at 0.8 of the wanted peak, so that the single raised sample
                    // alone sets the level read below.
                    auto x = signaux::sinus (1000.0, 48000.0, 480, 0.8f * cretes[k]);
                    x[7] = cretes[k];
                    juce::AudioBuffer<float> b (1, 480);
                    b.copyFrom (0, 0, x.data(), 480);
                    p[k]->processBlock (b, midi);
                }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    };
    // Reads the identifier from the instance itself, so it must not be called for one that has
    // been destroyed.
    auto mesuresDe = [&] (size_t k)
    { return deType (pair, "mesures", connexionDe[p[k]->membre().id]); };

    jouer (1200.0);
    for (size_t k = 0; k < p.size(); ++k)
    {
        const auto m = mesuresDe (k);
        if (cretes[k] == 0.0f)
            EXPECT_TRUE (m.empty()) << k;
        else
        {
            // About three a second for 1.2 s; two is the least that shows a continuous flow.
            EXPECT_GE (m.size(), 2u) << k;
            for (const auto& u : m)
                EXPECT_NEAR ((double)u["entree"], 20.0 * std::log10 (cretes[k]), 1e-3) << k;
        }
    }

    const auto avant = mesuresDe (2).size();
    // The first instance goes while the feed is serving it, and the third must keep its pace: some
    // 2.7 messages in 0.9 s, so at least two more.
    p[0].reset();
    jouer (900.0);
    EXPECT_GE (mesuresDe (2).size(), avant + 2);
}

// Instances looking for the companion take turns: four cost one scan every 2 s, not four, and
// all connect once it is there.
TEST (Reseau, LesInstancesSansCompagnonLeCherchentATourDeRole)
{
    // Taken before any instance exists, so that the threads left by the framework or earlier tests
    // are not counted.
    const auto avant = aides::filsDuProcessus();
    std::vector<std::unique_ptr<VeloutaProcessor>> p;
    for (int k = 0; k < 4; ++k)
        p.push_back (std::make_unique<VeloutaProcessor>());
    // Leaves the threads time to start and take their names, by which they are picked out below.
    pomper (500);
    std::map<int, aides::Fil> liens;
    for (const auto& [tid, f] : aides::nouveaux (avant, aides::filsDuProcessus()))
        if (f.nom == "Reseau Talvero")
            liens[tid] = f;
    ASSERT_EQ (liens.size(), 4u);

    pomper (4000);
    // One scanner waking every 2 s: two or three times in 4 s; one each would be eight.
    EXPECT_LE (aides::commutationsDepuis (liens, aides::filsDuProcessus()), 4);

    // The peer appears only now, after the instances have had time to settle into their turns.
    essai::PairEssai pair (premierPort());
    EXPECT_TRUE (attendre ([&] { return deType (pair, "bonjour").size() == 4; }, 6000));
    std::set<juce::String> ids;
    for (const auto& m : deType (pair, "bonjour"))
        ids.insert (m["id"].toString());
    EXPECT_EQ (ids.size(), 4u);
}

TEST (Reseau, SansCompagnonLesAccumulateursSontQuandMemeVides)
{
    auto p = aides::processeur (1, 48000.0, 4800);
    auto son = signaux::bruit (4800, 0.5f);
    juce::AudioBuffer<float> b (1, 4800);
    b.copyFrom (0, 0, son.data(), 4800);
    juce::MidiBuffer midi;
    // A single block of noise, 100 ms long, leaves a count and a peak to be cleared. If the feed
    // emptied them only when linked, they would go on growing until a companion came, and its
    // first measurements would cover all that time.
    p->processBlock (b, midi);
    EXPECT_TRUE (attendre (
        [&]
        {
            const auto a = p->mesures().lire();
            return a.nbEchantillons == 0 && a.creteEntree == 0.0f;
        },
        2000.0));
    EXPECT_FALSE (p->membre().connecte.load());
}

TEST (Reseau, UnProcesseurSeDetruitViteQuelQueSoitLeLien)
{
    // Three states in which the link's thread may be busy when the processor goes: talking to a
    // live peer, scanning the ports, and stuck on a peer that does not read.
    for (const juce::String situation : {"relie", "en recherche", "compagnon muet"})
    {
        std::unique_ptr<essai::PairEssai> pair;
        std::unique_ptr<Prise> muet;
        if (situation == "relie")
            pair = std::make_unique<essai::PairEssai> (premierPort());
        else if (situation == "compagnon muet")
            muet =
                std::make_unique<Prise> (premierPort(), true, 4096); // never accepts, never reads

        auto p = std::make_unique<VeloutaProcessor>();
        if (situation == "en recherche")
            pomper (300);
        else
            ASSERT_TRUE (attendre ([&] { return p->membre().connecte.load(); })) << situation;

        if (muet != nullptr)
        {
            // Far more than the socket buffers hold: the link's thread ends up blocked writing.
            juce::AudioProcessor::TrackProperties piste;
            for (int k = 0; k < 40; ++k)
            {
                // The number in front makes each name different, since a repeated name would not
                // be sent. Forty names of 64 KiB come to about 2.5 MiB.
                piste.name = juce::String (k) + juce::String::repeatedString ("x", 64 * 1024);
                p->updateTrackProperties (piste);
            }
            pomper (200);
        }

        const double debut = juce::Time::getMillisecondCounterHiRes();
        // Destroyed by hand while the peer or the mute socket still exists: closing that one first
        // would release the blocked write and hide the case being tested.
        p.reset();
        // The feed may take up to 2 s to stop and the member up to 3 s.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 5000.0) << situation;
    }
}

TEST (Reseau, LeCompagnonDEssaiRepondEtRegle)
{
    juce::ChildProcess outil;
    // The tool listens on the fourth port, answers the greeting and sends one setting. Only its
    // standard output is captured, so text on the error output cannot disturb the count of lines
    // below.
    ASSERT_TRUE (outil.start (juce::StringArray {ORBELUNE_ESSAI,
                                                 "--port",
                                                 juce::String (premierPort() + 3),
                                                 "--bienvenue",
                                                 "--regler",
                                                 "seuil",
                                                 "brut",
                                                 "-30",
                                                 "--messages",
                                                 "1"},
                              juce::ChildProcess::wantStdOut));
    VeloutaProcessor p;
    // The wait is long because the tool may not be listening yet at the first scan, and the next
    // ones come only every 2 s.
    EXPECT_TRUE (attendre ([&] { return valeur (p, "seuil") == -30.0f; }, 12000));
    // The exit code and the complete output are only available once the tool has ended, which it
    // must do by itself.
    ASSERT_TRUE (outil.waitForProcessToFinish (5000));
    EXPECT_EQ (outil.getExitCode(), 0u);

    const auto lignes = juce::StringArray::fromLines (outil.readAllProcessOutput().trim());
    ASSERT_EQ (lignes.size(), 1);
    const auto bonjour = juce::JSON::parse (lignes[0]);
    EXPECT_EQ (bonjour["type"].toString(), "bonjour");
    EXPECT_EQ (bonjour["id"].toString(), p.membre().id);
}
