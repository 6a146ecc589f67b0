// A minimal LV2 host for callgrind: loads a plug-in by URI through lilv, as a real host does, with
// the features the framework's LV2 wrapper refuses to start without, and runs SECONDES of the demo
// voice (or, with --silence, of exact zeros) through it in 512-sample stereo blocks at 48 kHz.
// Callgrind collects only inside the plug-in's run() on this thread (start it with
// --collect-atstart=no), so loading, reading the voice, this host's copies and the plug-in's other
// threads never count; with --blocs it dumps after every block, each dump one block's exact
// count. bench/comparer-lv2.sh reads them.
// Usage: velouta-hote-lv2 [--silence] [--blocs] URI SECONDES [symbole=valeur ...]
//                         [@t:symbole=valeur ...]
// (the pairs set control inputs by port symbol; every other control input keeps its default;
// an @ pair sets one again in the block where the instant t, in seconds, falls)

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double fe = 48000.0;
constexpr int32_t bloc = 512;
// Room for whatever an atom output writes in one block (the wrapper's notifications).
constexpr uint32_t capaciteAtome = 65536;

// The URI-to-number table shared by this host and the plug-in. An id is the name's position in
// noms plus one, since LV2 reserves 0 as the invalid URID. Entries are never removed, so an id
// stays valid as long as the table does.
struct Urids
{
    std::deque<std::string> noms; // a deque keeps the names' addresses for unmap
    // The transparent comparator lets find take the C string directly, without building a
    // std::string for each lookup.
    std::map<std::string, LV2_URID, std::less<>> ids;

    // A known URI gets its earlier id back. A new one is appended first and the new size becomes
    // its id, so the first name gets 1.
    LV2_URID mapper (const char* uri)
    {
        if (auto it = ids.find (uri); it != ids.end())
            return it->second;
        noms.emplace_back (uri);
        const auto id = static_cast<LV2_URID> (noms.size());
        ids.emplace (noms.back(), id);
        return id;
    }
};

// LV2 calls plain C functions, so the handle carries the Urids object that main stores in the
// feature.
LV2_URID mapper (LV2_URID_Map_Handle h, const char* uri)
{
    return static_cast<Urids*> (h)->mapper (uri);
}

// Undoes the plus one of Urids::mapper: id 1 reads noms[0]. Zero and ids not yet given out return
// null.
const char* demapper (LV2_URID_Unmap_Handle h, LV2_URID id)
{
    auto& u = *static_cast<Urids*> (h);
    return id >= 1 && id <= u.noms.size() ? u.noms[id - 1].c_str() : nullptr;
}

// RIFF fields are little-endian; assembling them byte by byte works at any alignment and on any
// host byte order.
uint32_t lire16 (const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}
uint32_t lire32 (const unsigned char* p)
{
    // The top byte is widened to unsigned before the shift, because a value of 128 or more would
    // otherwise be shifted into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t> (p[3]) << 24);
}

// The demo voice as one mono channel; only what that file and its likely re-exports use
// (integer PCM of 16, 24 or 32 bits, or 32-bit float, any channel count: the first is kept).
std::vector<float> lireVoix (const char* chemin)
{
    std::ifstream f (chemin, std::ios::binary);
    const std::vector<unsigned char> o {std::istreambuf_iterator<char> (f), {}};
    if (o.size() < 12 || std::memcmp (o.data(), "RIFF", 4) != 0 ||
        std::memcmp (o.data() + 8, "WAVE", 4) != 0)
        return {};
    uint32_t format = 0, canaux = 0, bits = 0;
    for (size_t i = 12; i + 8 <= o.size();)
    {
        const uint32_t taille = lire32 (o.data() + i + 4);
        const unsigned char* corps = o.data() + i + 8;
        const size_t dispo = std::min<size_t> (taille, o.size() - i - 8);
        if (std::memcmp (o.data() + i, "fmt ", 4) == 0 && dispo >= 16)
        {
            format = lire16 (corps);
            canaux = lire16 (corps + 2);
            bits = lire16 (corps + 14);
            if (format == 0xFFFE && dispo >= 26) // extensible: the sub-format says PCM or float
                format = lire16 (corps + 24);
        }
        else if (std::memcmp (o.data() + i, "data", 4) == 0 && canaux > 0)
        {
            const uint32_t octets = bits / 8, trame = octets * canaux;
            std::vector<float> v (dispo / trame);
            for (size_t n = 0; n < v.size(); ++n)
            {
                const unsigned char* s = corps + n * trame;
                if (format == 3 && bits == 32)
                {
                    const uint32_t b = lire32 (s);
                    std::memcpy (&v[n], &b, 4);
                }
                else if (format == 1 && octets >= 2 && octets <= 4)
                {
                    uint32_t b = 0;
                    for (uint32_t k = 0; k < octets; ++k)
                        b |= static_cast<uint32_t> (s[k]) << (8 * (4 - octets + k));
                    v[n] = static_cast<float> (static_cast<int32_t> (b) / 2147483648.0);
                }
                else
                    return {};
            }
            return v;
        }
        i += 8 + taille + (taille & 1);
    }
    return {};
}
// The features the framework's LV2 wrapper refuses to start without: URID map and unmap, and the
// block length and rate as options. Everything points into the record itself, so it stays put.
struct Fonctions
{
    Urids urids;
    LV2_URID_Map carte {&urids, mapper};
    LV2_URID_Unmap inverse {&urids, demapper};
    const int32_t longueur = bloc;
    const float feOption = static_cast<float> (fe);
    LV2_Options_Option options[5] {};
    LV2_Feature fCarte {LV2_URID__map, &carte};
    LV2_Feature fInverse {LV2_URID__unmap, &inverse};
    LV2_Feature fOptions {LV2_OPTIONS__options, options};
    LV2_Feature fBorne {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* const liste[5] = {&fCarte, &fInverse, &fOptions, &fBorne, nullptr};

    Fonctions()
    {
        const LV2_URID atomInt = urids.mapper (LV2_ATOM__Int);
        const auto entier = [&] (const char* cle)
        {
            return LV2_Options_Option {
                LV2_OPTIONS_INSTANCE, 0, urids.mapper (cle), sizeof (int32_t), atomInt, &longueur};
        };
        options[0] = entier (LV2_BUF_SIZE__minBlockLength);
        options[1] = entier (LV2_BUF_SIZE__maxBlockLength);
        options[2] = entier (LV2_BUF_SIZE__nominalBlockLength);
        options[3] = {LV2_OPTIONS_INSTANCE,
                      0,
                      urids.mapper (LV2_PARAMETERS__sampleRate),
                      sizeof (float),
                      urids.mapper (LV2_ATOM__Float),
                      &feOption};
        options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    }
    Fonctions (const Fonctions&) = delete;
    Fonctions& operator= (const Fonctions&) = delete;
};

// The index of the control input named by a symbole=valeur pair (prefix excluded), its value
// in valeur; false, said on stderr, on a malformed pair, an unknown port or an unreadable value.
bool lirePaire (
    LilvWorld* monde, const LilvPlugin* greffon, const char* paire, uint32_t& index, float& valeur)
{
    const char* egal = std::strchr (paire, '=');
    if (egal == nullptr)
    {
        std::fprintf (stderr, "réglage sans '=' : %s\n", paire);
        return false;
    }
    const std::string symbole (paire, static_cast<size_t> (egal - paire));
    LilvNode* s = lilv_new_string (monde, symbole.c_str());
    const LilvPort* port = lilv_plugin_get_port_by_symbol (greffon, s);
    lilv_node_free (s);
    if (port == nullptr)
    {
        std::fprintf (stderr, "port inconnu : %s\n", symbole.c_str());
        return false;
    }
    char* fin = nullptr;
    const double v = std::strtod (egal + 1, &fin);
    if (fin == egal + 1 || *fin != '\0' || !std::isfinite (v))
    {
        std::fprintf (stderr, "valeur illisible : %s\n", paire);
        return false;
    }
    index = lilv_port_get_index (greffon, port);
    valeur = static_cast<float> (v);
    return true;
}

// Every control input at its default (its minimum, or 0, where it has none), then the
// symbole=valeur pairs of the command line (the @ ones are lireChangements's). False on a bad pair.
bool lireControles (LilvWorld* monde,
                    const LilvPlugin* greffon,
                    int argc,
                    char** argv,
                    std::vector<float>& controles)
{
    const uint32_t nPorts = lilv_plugin_get_num_ports (greffon);
    std::vector<float> mini (nPorts), maxi (nPorts), defauts (nPorts);
    lilv_plugin_get_port_ranges_float (greffon, mini.data(), maxi.data(), defauts.data());
    controles.assign (nPorts, 0.0f);
    for (uint32_t p = 0; p < nPorts; ++p)
        controles[p] =
            std::isnan (defauts[p]) ? (std::isnan (mini[p]) ? 0.0f : mini[p]) : defauts[p];
    for (int a = 3; a < argc; ++a)
    {
        uint32_t index = 0;
        float valeur = 0.0f;
        if (argv[a][0] == '@')
            continue;
        if (!lirePaire (monde, greffon, argv[a], index, valeur))
            return false;
        controles[index] = valeur;
    }
    return true;
}

// A control input set again during the run, from the first frame of the block holding trame.
struct Changement
{
    long trame = 0;
    uint32_t port = 0;
    float valeur = 0.0f;
};

// The @t:symbole=valeur pairs, in time order. False, said on stderr, on a bad one.
bool lireChangements (LilvWorld* monde,
                      const LilvPlugin* greffon,
                      int argc,
                      char** argv,
                      std::vector<Changement>& changements)
{
    for (int a = 3; a < argc; ++a)
    {
        if (argv[a][0] != '@')
            continue;
        const char* deuxPoints = std::strchr (argv[a], ':');
        char* fin = nullptr;
        const double t = std::strtod (argv[a] + 1, &fin);
        Changement c;
        if (deuxPoints == nullptr || fin != deuxPoints || !(t >= 0.0))
        {
            std::fprintf (
                stderr, "changement mal formé (@secondes:symbole=valeur) : %s\n", argv[a]);
            return false;
        }
        c.trame = std::lround (t * fe);
        if (!lirePaire (monde, greffon, deuxPoints + 1, c.port, c.valeur))
            return false;
        changements.push_back (c);
    }
    std::stable_sort (changements.begin(),
                      changements.end(),
                      [] (const Changement& a, const Changement& b) { return a.trame < b.trame; });
    return true;
}

// The buffers behind the plug-in's ports.
struct Branchements
{
    // Two voice channels, slightly apart, so a plug-in that links its channels sees stereo.
    std::vector<float> entrees[2] = {std::vector<float> (bloc), std::vector<float> (bloc)};
    std::vector<std::vector<float>> sortiesAudio, inutiles;
    std::vector<LV2_Atom_Sequence*> atomesEntree, atomesSortie;
    std::vector<std::vector<uint64_t>> memoiresAtomes;
    LV2_URID morceau = 0;
    int nEntrees = 0; // audio inputs connected
};

// One buffer per port: the audio inputs alternate between the two channels, controls read
// controles, atom ports get room for a block's events, anything else a block of zeros.
void brancher (LilvWorld* monde,
               const LilvPlugin* greffon,
               LilvInstance* instance,
               Urids& urids,
               std::vector<float>& controles,
               Branchements& b)
{
    LilvNode* classeAudio = lilv_new_uri (monde, LV2_CORE__AudioPort);
    LilvNode* classeControle = lilv_new_uri (monde, LV2_CORE__ControlPort);
    LilvNode* classeAtome = lilv_new_uri (monde, LV2_ATOM__AtomPort);
    LilvNode* classeEntree = lilv_new_uri (monde, LV2_CORE__InputPort);
    for (uint32_t p = 0; p < lilv_plugin_get_num_ports (greffon); ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (greffon, p);
        const bool entree = lilv_port_is_a (greffon, port, classeEntree);
        if (lilv_port_is_a (greffon, port, classeAudio))
        {
            if (entree)
                lilv_instance_connect_port (instance, p, b.entrees[b.nEntrees++ % 2].data());
            else
                lilv_instance_connect_port (instance, p, b.sortiesAudio.emplace_back (bloc).data());
        }
        else if (lilv_port_is_a (greffon, port, classeControle))
            lilv_instance_connect_port (instance, p, &controles[p]);
        else if (lilv_port_is_a (greffon, port, classeAtome))
        {
            auto& m = b.memoiresAtomes.emplace_back (capaciteAtome / sizeof (uint64_t));
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (m.data());
            (entree ? b.atomesEntree : b.atomesSortie).push_back (seq);
            lilv_instance_connect_port (instance, p, seq);
        }
        else
            lilv_instance_connect_port (instance, p, b.inutiles.emplace_back (bloc).data());
    }
    for (LilvNode* n : {classeAudio, classeControle, classeAtome, classeEntree})
        lilv_node_free (n);
    const LV2_URID sequence = urids.mapper (LV2_ATOM__Sequence);
    for (LV2_Atom_Sequence* seq : b.atomesEntree)
        *seq = {{sizeof (LV2_Atom_Sequence_Body), sequence}, {0, 0}};
    b.morceau = urids.mapper (LV2_ATOM__Chunk);
}

// What the run leaves to print: the output's peak, and the energies in (of the channels the
// plug-in takes) and out, whose ratio shows whether it changed the voice at all.
struct Bilan
{
    float crete = 0.0f;
    double energieEntree = 0.0, energieSortie = 0.0;
};

// The leading switches of the command line.
struct Options
{
    bool silence = false; // exact zeros in place of the voice
    bool parBloc = false; // one callgrind dump per block
};

// The switch a leading argument names, or none.
bool* interrupteur (Options& options, const char* argument)
{
    if (std::strcmp (argument, "--silence") == 0)
        return &options.silence;
    if (std::strcmp (argument, "--blocs") == 0)
        return &options.parBloc;
    return nullptr;
}

// One block through the plug-in, the only code callgrind counts; then, if asked, that block's
// dump.
void executerBloc (LilvInstance* instance, uint32_t n, long numero, const Options& options)
{
    CALLGRIND_TOGGLE_COLLECT;
    lilv_instance_run (instance, n);
    CALLGRIND_TOGGLE_COLLECT;
    if (!options.parBloc)
        return;
    char etiquette[32];
    std::snprintf (etiquette, sizeof etiquette, "bloc %ld", numero);
    CALLGRIND_DUMP_STATS_AT (etiquette);
}

Bilan fairePasser (LilvInstance* instance,
                   Branchements& b,
                   const std::vector<float>& voix,
                   long total,
                   std::vector<float>& controles,
                   const std::vector<Changement>& changements,
                   const Options& options)
{
    Bilan bilan;
    size_t lecture = 0;
    auto prochain = changements.begin();
    for (long fait = 0; fait < total; fait += bloc)
    {
        const auto n = static_cast<uint32_t> (std::min<long> (bloc, total - fait));
        for (; prochain != changements.end() && prochain->trame < fait + n; ++prochain)
            controles[prochain->port] = prochain->valeur;
        for (uint32_t i = 0; i < n; ++i)
        {
            b.entrees[0][i] = voix[lecture];
            b.entrees[1][i] = 0.9f * voix[(lecture + 7) % voix.size()];
            lecture = (lecture + 1) % voix.size();
            for (int c = 0; c < std::min (b.nEntrees, 2); ++c)
                bilan.energieEntree += static_cast<double> (b.entrees[c][i]) * b.entrees[c][i];
        }
        // The plug-in may have written its notifications into last block's output: offer the
        // whole capacity again, as hosts must.
        for (LV2_Atom_Sequence* seq : b.atomesSortie)
            seq->atom = {capaciteAtome - static_cast<uint32_t> (sizeof (LV2_Atom)), b.morceau};
        executerBloc (instance, n, fait / bloc, options);
        for (const auto& s : b.sortiesAudio)
            for (uint32_t i = 0; i < n; ++i)
            {
                bilan.crete = std::max (bilan.crete, std::abs (s[i]));
                bilan.energieSortie += static_cast<double> (s[i]) * s[i];
            }
    }
    return bilan;
}

double decibels (double rapport)
{
    return 10.0 * std::log10 (std::max (rapport, 1e-20));
}

// Instantiates the plug-in, connects it and runs the voice through it; the exit status.
int executer (
    LilvWorld* monde, const LilvPlugin* greffon, int argc, char** argv, const Options& options)
{
    const auto voix =
        options.silence ? std::vector<float> (bloc, 0.0f) : lireVoix (VELOUTA_VOIX_DEMO);
    if (voix.size() < static_cast<size_t> (bloc))
    {
        std::fprintf (stderr, "voix illisible : %s\n", VELOUTA_VOIX_DEMO);
        return 1;
    }
    char* fin = nullptr;
    const double secondes = std::strtod (argv[2], &fin);
    // At most a day: the frame count must fit, and no bench wants more.
    if (fin == argv[2] || *fin != '\0' || !(secondes > 0.0 && secondes <= 86400.0))
    {
        std::fprintf (stderr, "durée invalide (secondes, au plus 86400) : %s\n", argv[2]);
        return 2;
    }
    std::vector<float> controles;
    std::vector<Changement> changements;
    if (!lireControles (monde, greffon, argc, argv, controles) ||
        !lireChangements (monde, greffon, argc, argv, changements))
        return 2;
    Fonctions fonctions;
    LilvInstance* instance = lilv_plugin_instantiate (greffon, fe, fonctions.liste);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "instanciation refusée : %s\n", argv[1]);
        return 1;
    }
    Branchements b;
    brancher (monde, greffon, instance, fonctions.urids, controles, b);
    const long total = std::lround (secondes * fe);
    lilv_instance_activate (instance);
    const Bilan bilan = fairePasser (instance, b, voix, total, controles, changements, options);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    std::printf ("%s : %.1f s, crête de sortie %.1f dBFS, énergie sortie/entrée %.3f dB\n",
                 argv[1],
                 static_cast<double> (total) / fe,
                 20.0 * std::log10 (std::max (static_cast<double> (bilan.crete), 1e-10)),
                 decibels (bilan.energieSortie / std::max (bilan.energieEntree, 1e-30)));
    return 0;
}

// The idle mode: N instances loaded, connected and activated, then left alone. "au repos" on
// stdout, flushed, tells a watcher when to start counting.
int auRepos (LilvWorld* monde, const LilvPlugin* greffon, int n, double secondes)
{
    std::vector<float> controles;
    if (!lireControles (monde, greffon, 0, nullptr, controles))
        return 2;
    Fonctions fonctions;
    std::deque<Branchements> branchements;
    std::deque<std::vector<float>> controlesParInstance;
    std::vector<LilvInstance*> instances;
    for (int k = 0; k < n; ++k)
    {
        LilvInstance* instance = lilv_plugin_instantiate (greffon, fe, fonctions.liste);
        if (instance == nullptr)
        {
            std::fprintf (stderr, "instanciation refusée : instance %d\n", k + 1);
            break;
        }
        brancher (monde,
                  greffon,
                  instance,
                  fonctions.urids,
                  controlesParInstance.emplace_back (controles),
                  branchements.emplace_back());
        lilv_instance_activate (instance);
        instances.push_back (instance);
    }
    if (static_cast<int> (instances.size()) == n)
    {
        std::printf ("au repos : %d instances\n", n);
        std::fflush (stdout);
        std::this_thread::sleep_for (std::chrono::duration<double> (secondes));
    }
    for (LilvInstance* instance : instances)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
    return static_cast<int> (instances.size()) == n ? 0 : 1;
}

// The system's plug-ins loaded, the one named by URI handed to faire; its exit status, or 1 when
// no plug-in has that URI.
int avecGreffon (const char* texteUri,
                 const std::function<int (LilvWorld*, const LilvPlugin*)>& faire)
{
    LilvWorld* monde = lilv_world_new();
    lilv_world_load_all (monde);
    LilvNode* uri = lilv_new_uri (monde, texteUri);
    const LilvPlugin* greffon = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (monde), uri);
    int statut = 1;
    if (greffon == nullptr)
        std::fprintf (stderr, "greffon introuvable : %s\n", texteUri);
    else
        statut = faire (monde, greffon);
    lilv_node_free (uri);
    lilv_world_free (monde);
    return statut;
}

// velouta-hote-lv2 --repos N URI SECONDES: N instances connected and activated, never run, for
// SECONDES; what an idle plug-in costs the machine (bench/reveils.sh counts its threads' wake-ups).
int principalAuRepos (int argc, char** argv)
{
    const int n = argc == 5 ? std::atoi (argv[2]) : 0;
    if (n < 1)
    {
        std::fprintf (stderr, "usage : %s --repos N URI SECONDES\n", argv[0]);
        return 2;
    }
    return avecGreffon (argv[3],
                        [&] (LilvWorld* monde, const LilvPlugin* greffon)
                        { return auRepos (monde, greffon, n, std::atof (argv[4])); });
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--repos") == 0)
        return principalAuRepos (argc, argv);
    // The switches are taken off the front, so that the URI and the length keep their places.
    Options options;
    while (argc >= 2)
    {
        bool* drapeau = interrupteur (options, argv[1]);
        if (drapeau == nullptr)
            break;
        *drapeau = true;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    if (argc < 3)
    {
        std::fprintf (stderr,
                      "usage : %s [--silence] [--blocs] URI SECONDES [symbole=valeur ...] "
                      "[@secondes:symbole=valeur ...]\n",
                      argv[0]);
        return 2;
    }
    return avecGreffon (argv[1],
                        [&] (LilvWorld* monde, const LilvPlugin* greffon)
                        { return executer (monde, greffon, argc, argv, options); });
}
