// velouta-jack: plays a recording into another JACK client and records that client's outputs in
// the same cycles, for the tests in a JACK graph (the Standalone's, tester-jack.sh; the LV2's in
// jalv, tester-jalv.sh).
//
// Two client handles in one process: a player with one output port per channel and a recorder
// with one input port per channel. One handle doing both would close a loop through the client
// under test, which JACK can only break with a cycle's delay; as two clients, the graph runs
// player -> client under test -> recorder within each cycle (the server in synchronous mode).
//
// The client under test is expected to wire itself to them (the Standalone does, when its saved
// settings name the player as its input device and the recorder as its output device): its
// in_k fed by the player's port k alone, its out_k feeding the recorder's port k alone. Any other
// connection of its ports is reported and removed. A host that leaves its ports alone (jalv) is
// wired by the tool itself (--brancher), to ports named as that host names them.
//
// Once wired, the player sends a probe (one sample at -120 dBFS on every channel) every 0.1 s
// until the recorder has seen it come back on every channel: from then on the client under test
// is known to be processing (the Standalone opens its device before it loads the plug-in's state
// and starts it), and the probe's round trip is its delay, measured. The recorder then picks a
// frame F0 half a second ahead, in the middle of a cycle; the player plays the recording from F0
// and the recorder keeps the frames F0 .. F0 + length + tail. Both read jack_last_frame_time,
// the same in both callbacks of a cycle, so the recording's sample i is the client's output at
// the frame where the player's sample i - delay went in. Gaps in the recorder's frame times and
// the server's xruns while recording are counted and reported.
//
// Once the recording is written, the clients stay until the client under test has left JACK. The
// Standalone counts a port as in use while it is connected: when ours went first, it would
// restart its processing and ask the plug-in for a layout with no outputs.
//
// The input is raw 32-bit float, interleaved, in the machine's byte order (sox writes it exactly
// from a 16- or 24-bit file); the recording is written as a 32-bit float WAV, as it came.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
const char* const aide =
    R"(velouta-jack : joue un enregistrement dans un client JACK et enregistre ses sorties.

Usage : velouta-jack ENTREE SORTIE --canaux N --cible CLIENT [options]

  ENTREE               flottants 32 bits bruts, entrelacés, de N canaux
  SORTIE               l'enregistrement, en WAV flottant 32 bits
  --canaux N           canaux joués et enregistrés (1 à 8)
  --cible CLIENT       le client JACK essayé : ses ports in_k et out_k
  --entrees PREFIXE    préfixe des ports d'entrée de la cible (défaut in_)
  --sorties PREFIXE    préfixe des ports de sortie de la cible (défaut out_)
  --brancher           brancher soi-même la cible dès que ses ports existent
  --lecteur NOM        nom du client qui joue (défaut velouta-lecteur)
  --enregistreur NOM   nom du client qui enregistre (défaut velouta-enregistreur)
  --queue N            échantillons enregistrés après la fin de l'entrée (défaut 0)
  --attente S          secondes laissées à la cible pour se brancher (défaut 60)

Écrit « prêt » quand les deux clients sont actifs, puis les branchements, la latence
mesurée, la latence que publient les ports de la cible, la trame de départ, le bilan des
cycles et « enregistré » une fois SORTIE écrite ; attend alors que la cible quitte JACK
(au plus --attente secondes) avant de fermer ses clients. Codes de retour : 0 succès, 1 échec, 2 erreur d'utilisation.
)";

constexpr float sonde = 1.0f / 1048576.0f; // -120 dBFS: no de-esser acts on it
constexpr uint32_t intervalleSonde = 4800;
constexpr uint32_t silenceAvant = 24000;
constexpr int canauxMax = 8;

struct Options
{
    std::string entree, sortie, cible, lecteur = "velouta-lecteur",
                                       enregistreur = "velouta-enregistreur";
    std::string entreesCible = "in_", sortiesCible = "out_";
    bool brancher = false;
    int canaux = 0;
    long queue = 0;
    double attente = 60.0;
};

bool lireEntier (const char* texte, long min, long max, long& valeur)
{
    char* fin = nullptr;
    valeur = std::strtol (texte, &fin, 10);
    return fin != texte && *fin == '\0' && valeur >= min && valeur <= max;
}

bool lireOptions (int argc, char** argv, Options& o)
{
    std::vector<std::string> positions;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool suivant = i + 1 < argc;
        long n = 0;
        if (a == "--canaux" && suivant && lireEntier (argv[i + 1], 1, canauxMax, n))
            o.canaux = (int)n, ++i;
        else if (a == "--queue" && suivant && lireEntier (argv[i + 1], 0, 1 << 20, n))
            o.queue = n, ++i;
        else if (a == "--attente" && suivant && lireEntier (argv[i + 1], 1, 3600, n))
            o.attente = (double)n, ++i;
        else if (a == "--cible" && suivant)
            o.cible = argv[++i];
        else if (a == "--lecteur" && suivant)
            o.lecteur = argv[++i];
        else if (a == "--enregistreur" && suivant)
            o.enregistreur = argv[++i];
        else if (a == "--entrees" && suivant)
            o.entreesCible = argv[++i];
        else if (a == "--sorties" && suivant)
            o.sortiesCible = argv[++i];
        else if (a == "--brancher")
            o.brancher = true;
        else if (a.rfind ("--", 0) == 0)
            return false;
        else
            positions.push_back (a);
    }
    if (positions.size() != 2 || o.canaux == 0 || o.cible.empty())
        return false;
    o.entree = positions[0];
    o.sortie = positions[1];
    return true;
}

// Frame times wrap around at 2^32; differences between nearby frames stay exact.
int64_t ecart (jack_nframes_t a, jack_nframes_t b)
{
    return (int32_t)(a - b);
}

enum class Phase
{
    attente, // not wired yet: silence
    sondage, // probing until the probe comes back
    lecture, // the probe came back: silence until F0, then the recording from F0
    fini     // the recorder has every frame it keeps
};

struct Etat
{
    int canaux = 0;
    std::vector<float> entree; // interleaved
    std::vector<float> sortie; // interleaved, from F0
    size_t longueurEntree = 0; // frames
    size_t longueurSortie = 0; // frames

    jack_client_t* lecteur = nullptr;
    jack_client_t* enregistreur = nullptr;
    std::vector<jack_port_t*> portsLecteur, portsEnregistreur;

    std::atomic<Phase> phase {Phase::attente};
    bool sondeEnvoyee = false; // the player's alone
    std::atomic<jack_nframes_t> derniereSonde {0};
    std::atomic<jack_nframes_t> depart {0}; // F0
    std::atomic<int64_t> retour[canauxMax]; // probe's round trip per channel, -1 until seen
    std::atomic<int> retours {0};

    // The recorder's own, left alone once it has set the phase to `fini` and read by the main
    // thread then: from the probe's return on, its cycles, the frames missing between two of
    // them, and the server's xruns.
    jack_nframes_t trameAttendue = 0;
    jack_nframes_t tailleCycle = 0;
    long cycles = 0;
    int64_t trous = 0;
    std::atomic<int> xruns {0};
};

int jouer (jack_nframes_t n, void* arg)
{
    auto& e = *static_cast<Etat*> (arg);
    const jack_nframes_t t = jack_last_frame_time (e.lecteur);
    float* tampons[canauxMax];
    for (int c = 0; c < e.canaux; ++c)
    {
        tampons[c] = static_cast<float*> (jack_port_get_buffer (e.portsLecteur[(size_t)c], n));
        std::memset (tampons[c], 0, n * sizeof (float));
    }
    switch (e.phase.load())
    {
        case Phase::sondage:
            if (!e.sondeEnvoyee || ecart (t, e.derniereSonde.load()) >= (int64_t)intervalleSonde)
            {
                for (int c = 0; c < e.canaux; ++c)
                    tampons[c][0] = sonde;
                e.derniereSonde = t;
                e.sondeEnvoyee = true;
            }
            break;
        case Phase::lecture:
        {
            const auto f0 = e.depart.load();
            for (jack_nframes_t i = 0; i < n; ++i)
            {
                const int64_t k = ecart (t + i, f0);
                if (k >= 0 && (size_t)k < e.longueurEntree)
                    for (int c = 0; c < e.canaux; ++c)
                        tampons[c][i] = e.entree[(size_t)k * (size_t)e.canaux + (size_t)c];
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

int enregistrer (jack_nframes_t n, void* arg)
{
    auto& e = *static_cast<Etat*> (arg);
    if (e.phase.load() == Phase::fini)
        return 0;
    const jack_nframes_t t = jack_last_frame_time (e.enregistreur);
    if (e.phase.load() == Phase::lecture)
    {
        e.trous += std::abs (ecart (t, e.trameAttendue));
        ++e.cycles;
    }
    e.trameAttendue = t + n;
    e.tailleCycle = n;

    const float* tampons[canauxMax];
    for (int c = 0; c < e.canaux; ++c)
        tampons[c] =
            static_cast<const float*> (jack_port_get_buffer (e.portsEnregistreur[(size_t)c], n));

    switch (e.phase.load())
    {
        case Phase::sondage:
        {
            // The player runs first in the cycle: a probe sent in this cycle is already known.
            const auto p = e.derniereSonde.load();
            for (int c = 0; c < e.canaux; ++c)
                for (jack_nframes_t i = 0; i < n; ++i)
                    if (tampons[c][i] != 0.0f && e.retour[c].load() < 0)
                    {
                        e.retour[c] = ecart (t + i, p);
                        ++e.retours;
                        break;
                    }
            if (e.retours.load() == e.canaux)
            {
                // F0 lies ahead of the next cycle, where the player (which runs before us) first
                // sees it.
                e.depart = t + n + silenceAvant;
                e.phase = Phase::lecture;
            }
            break;
        }
        case Phase::lecture:
        {
            const auto f0 = e.depart.load();
            for (jack_nframes_t i = 0; i < n; ++i)
            {
                const int64_t k = ecart (t + i, f0);
                if (k >= 0 && (size_t)k < e.longueurSortie)
                    for (int c = 0; c < e.canaux; ++c)
                        e.sortie[(size_t)k * (size_t)e.canaux + (size_t)c] = tampons[c][i];
            }
            if (ecart (t + n, f0) >= (int64_t)e.longueurSortie)
                e.phase = Phase::fini;
            break;
        }
        default:
            break;
    }
    return 0;
}

int compterXrun (void* arg)
{
    auto& e = *static_cast<Etat*> (arg);
    if (e.phase.load() == Phase::lecture)
        ++e.xruns;
    return 0;
}

std::set<std::string> connexions (jack_client_t* client, const std::string& port)
{
    std::set<std::string> noms;
    jack_port_t* p = jack_port_by_name (client, port.c_str());
    if (p == nullptr)
        return noms;
    if (const char** liste = jack_port_get_all_connections (client, p))
    {
        for (const char** l = liste; *l != nullptr; ++l)
            noms.insert (*l);
        jack_free (liste);
    }
    return noms;
}

std::string texte (const std::set<std::string>& noms)
{
    if (noms.empty())
        return "rien";
    std::string s;
    for (const auto& n : noms)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

// The target's wiring to us, as described at the top. Foreign connections of its ports are
// removed (and said); returns whether every expected connection is there.
bool branchementsEnPlace (jack_client_t* client, const Options& o, bool dire)
{
    bool complet = true;
    for (int c = 1; c <= o.canaux; ++c)
    {
        const std::string in = o.cible + ":" + o.entreesCible + std::to_string (c);
        const std::string out = o.cible + ":" + o.sortiesCible + std::to_string (c);
        const std::string source = o.lecteur + ":sortie_" + std::to_string (c);
        const std::string destination = o.enregistreur + ":entree_" + std::to_string (c);
        for (const auto& [port, attendu, entree] :
             {std::tuple {in, source, true}, std::tuple {out, destination, false}})
        {
            for (const auto& autre : connexions (client, port))
                if (autre != attendu)
                {
                    std::cout << "branchement étranger retiré : " << autre
                              << (entree ? " -> " : " <- ") << port << std::endl;
                    if (entree)
                        jack_disconnect (client, autre.c_str(), port.c_str());
                    else
                        jack_disconnect (client, port.c_str(), autre.c_str());
                }
            const auto actuelles = connexions (client, port);
            const bool bon = actuelles.size() == 1 && *actuelles.begin() == attendu;
            complet = complet && bon;
            if (dire)
                std::cout << "branchement " << port << (entree ? " <- " : " -> ")
                          << texte (actuelles) << (bon ? "" : " (attendu : " + attendu + ")")
                          << std::endl;
        }
    }
    return complet;
}

// Connects those of the target's ports that exist to ours, each once.
void brancher (jack_client_t* client, const Options& o)
{
    for (int c = 1; c <= o.canaux; ++c)
    {
        const std::string source = o.lecteur + ":sortie_" + std::to_string (c);
        const std::string in = o.cible + ":" + o.entreesCible + std::to_string (c);
        const std::string out = o.cible + ":" + o.sortiesCible + std::to_string (c);
        const std::string destination = o.enregistreur + ":entree_" + std::to_string (c);
        if (jack_port_by_name (client, in.c_str()) != nullptr &&
            connexions (client, in).count (source) == 0)
            jack_connect (client, source.c_str(), in.c_str());
        if (jack_port_by_name (client, out.c_str()) != nullptr &&
            connexions (client, out).count (destination) == 0)
            jack_connect (client, out.c_str(), destination.c_str());
    }
}

// The latency the target publishes on its ports, in both directions, as its neighbours read it.
void direLatencesPubliees (jack_client_t* client, const Options& o)
{
    for (int c = 1; c <= o.canaux; ++c)
        for (const auto& prefixe : {o.entreesCible, o.sortiesCible})
        {
            const std::string nom = o.cible + ":" + prefixe + std::to_string (c);
            jack_port_t* port = jack_port_by_name (client, nom.c_str());
            if (port == nullptr)
                continue;
            jack_latency_range_t capture {}, lecture {};
            jack_port_get_latency_range (port, JackCaptureLatency, &capture);
            jack_port_get_latency_range (port, JackPlaybackLatency, &lecture);
            std::cout << "latence publiée par " << nom << " : capture " << capture.min << " "
                      << capture.max << ", lecture " << lecture.min << " " << lecture.max
                      << std::endl;
        }
}

jack_client_t* ouvrir (const std::string& nom)
{
    jack_status_t statut {};
    auto* client = jack_client_open (
        nom.c_str(), (jack_options_t)(JackNoStartServer | JackUseExactName), &statut);
    if (client == nullptr)
        std::cerr << "Erreur : client JACK « " << nom << " » non ouvert (statut 0x" << std::hex
                  << (int)statut << std::dec << ")." << std::endl;
    return client;
}

bool lireFichier (const std::string& chemin, int canaux, std::vector<float>& donnees)
{
    std::ifstream f (chemin, std::ios::binary | std::ios::ate);
    if (!f)
        return false;
    const auto taille = (size_t)f.tellg();
    if (taille == 0 || taille % (sizeof (float) * (size_t)canaux) != 0)
        return false;
    donnees.resize (taille / sizeof (float));
    f.seekg (0);
    return (bool)f.read (reinterpret_cast<char*> (donnees.data()), (std::streamsize)taille);
}

// A 32-bit float WAV, the samples as they are.
bool ecrireWav (const std::string& chemin,
                const std::vector<float>& donnees,
                int canaux,
                uint32_t frequence)
{
    std::ofstream f (chemin, std::ios::binary);
    auto mot = [&f] (uint32_t v, int octets)
    {
        for (int i = 0; i < octets; ++i)
            f.put ((char)((v >> (8 * i)) & 0xff));
    };
    const auto taille = (uint32_t)(donnees.size() * sizeof (float));
    const auto bloc = (uint32_t)canaux * 4;
    f.write ("RIFF", 4);
    mot (36 + taille, 4);
    f.write ("WAVEfmt ", 8);
    mot (16, 4);
    mot (3, 2); // IEEE float
    mot ((uint32_t)canaux, 2);
    mot (frequence, 4);
    mot (frequence * bloc, 4);
    mot (bloc, 2);
    mot (32, 2);
    f.write ("data", 4);
    mot (taille, 4);
    static_assert (sizeof (float) == 4);
    for (float x : donnees)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, 4);
        mot (bits, 4);
    }
    return (bool)f;
}

template <typename Condition> bool attendre (double secondes, Condition condition)
{
    const auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double> (secondes);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > fin)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

// Closes whichever of the two clients were opened.
void fermer (Etat& e)
{
    for (auto* c : {e.lecteur, e.enregistreur})
        if (c != nullptr)
        {
            jack_deactivate (c);
            jack_client_close (c);
        }
}

// Reads the input, opens the player and the recorder with their ports and callbacks, and
// activates them. False, the reason said, if any step fails.
bool ouvrirClients (Etat& e, const Options& o)
{
    e.canaux = o.canaux;
    for (auto& r : e.retour)
        r = -1;
    if (!lireFichier (o.entree, o.canaux, e.entree))
    {
        std::cerr << "Erreur : lecture de " << o.entree << " impossible." << std::endl;
        return false;
    }
    e.longueurEntree = e.entree.size() / (size_t)o.canaux;
    e.longueurSortie = e.longueurEntree + (size_t)o.queue;
    e.sortie.assign (e.longueurSortie * (size_t)o.canaux, 0.0f);

    e.lecteur = ouvrir (o.lecteur);
    e.enregistreur = e.lecteur != nullptr ? ouvrir (o.enregistreur) : nullptr;
    if (e.enregistreur == nullptr)
        return false;

    for (int c = 1; c <= o.canaux; ++c)
    {
        e.portsLecteur.push_back (jack_port_register (e.lecteur,
                                                      ("sortie_" + std::to_string (c)).c_str(),
                                                      JACK_DEFAULT_AUDIO_TYPE,
                                                      JackPortIsOutput,
                                                      0));
        e.portsEnregistreur.push_back (jack_port_register (e.enregistreur,
                                                           ("entree_" + std::to_string (c)).c_str(),
                                                           JACK_DEFAULT_AUDIO_TYPE,
                                                           JackPortIsInput,
                                                           0));
        if (e.portsLecteur.back() == nullptr || e.portsEnregistreur.back() == nullptr)
        {
            std::cerr << "Erreur : ports JACK non créés." << std::endl;
            return false;
        }
    }
    jack_set_process_callback (e.lecteur, jouer, &e);
    jack_set_process_callback (e.enregistreur, enregistrer, &e);
    jack_set_xrun_callback (e.enregistreur, compterXrun, &e);
    if (jack_activate (e.lecteur) != 0 || jack_activate (e.enregistreur) != 0)
    {
        std::cerr << "Erreur : clients JACK non activés." << std::endl;
        return false;
    }
    std::cout << "prêt" << std::endl;
    return true;
}

// Waits for the target to be wired between the player and the recorder, then for the probe to
// come back on every channel; says the latencies measured and those the ports publish.
bool sonder (Etat& e, const Options& o)
{
    auto enPlace = [&]
    {
        if (o.brancher)
            brancher (e.lecteur, o);
        return branchementsEnPlace (e.lecteur, o, false);
    };
    if (!attendre (o.attente, enPlace))
    {
        branchementsEnPlace (e.lecteur, o, true);
        std::cout << "échec : " << o.cible << " ne s'est pas branché au lecteur et à "
                  << "l'enregistreur en " << o.attente << " s" << std::endl;
        return false;
    }
    branchementsEnPlace (e.lecteur, o, true);

    e.phase = Phase::sondage;
    if (!attendre (20.0, [&] { return e.phase.load() != Phase::sondage; }))
    {
        std::cout << "échec : la sonde n'est pas revenue sur tous les canaux en 20 s ("
                  << e.retours.load() << " sur " << o.canaux << ")" << std::endl;
        return false;
    }
    std::cout << "latence mesurée :";
    for (int c = 0; c < o.canaux; ++c)
        std::cout << " " << e.retour[c].load();
    std::cout << " échantillons" << std::endl;
    direLatencesPubliees (e.lecteur, o);
    return true;
}

// Waits for the recording to be complete, says what the recorder saw and writes it out.
bool enregistrerSortie (Etat& e, const Options& o)
{
    const double fe = jack_get_sample_rate (e.lecteur);
    const double duree = (double)(e.longueurSortie + silenceAvant) / fe;
    if (!attendre (duree + 30.0, [&] { return e.phase.load() == Phase::fini; }))
    {
        std::cout << "échec : l'enregistrement n'est pas fini après " << duree + 30.0 << " s"
                  << std::endl;
        return false;
    }

    // The recorder's last cycle ended on a cycle boundary, some whole cycles after F0's.
    const auto f0 = e.depart.load();
    const auto apres = ecart (e.trameAttendue, f0) % e.tailleCycle;
    std::cout << "départ : trame " << f0 << ", échantillon "
              << (e.tailleCycle - apres) % e.tailleCycle << " de son cycle ; " << e.longueurSortie
              << " échantillons enregistrés à partir d'elle" << std::endl;
    std::cout << "cycles enregistrés : " << e.cycles << " de " << e.tailleCycle
              << " échantillons à " << fe << " Hz, " << e.trous << " trame(s) manquée(s), "
              << e.xruns.load() << " xrun(s) du serveur" << std::endl;
    if (!ecrireWav (o.sortie, e.sortie, o.canaux, (uint32_t)fe))
    {
        std::cerr << "Erreur : écriture de " << o.sortie << " impossible." << std::endl;
        return false;
    }
    std::cout << "enregistré" << std::endl;
    return true;
}

int executer (const Options& o)
{
    Etat e;
    if (!(ouvrirClients (e, o) && sonder (e, o) && enregistrerSortie (e, o)))
    {
        fermer (e);
        return 1;
    }

    // The target leaves first, as when a user quits it (see the top).
    const std::string temoin = o.cible + ":" + o.entreesCible + "1";
    if (!attendre (o.attente,
                   [&] { return jack_port_by_name (e.lecteur, temoin.c_str()) == nullptr; }))
        std::cout << o.cible << " est toujours là après " << o.attente << " s" << std::endl;
    fermer (e);

    if (e.trous != 0)
    {
        std::cout << "échec : des cycles ont manqué à l'enregistreur" << std::endl;
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 2 && (std::strcmp (argv[1], "--aide") == 0 || std::strcmp (argv[1], "--help") == 0))
    {
        std::cout << aide;
        return 0;
    }
    Options o;
    if (!lireOptions (argc, argv, o))
    {
        std::cerr << aide;
        return 2;
    }
    return executer (o);
}
