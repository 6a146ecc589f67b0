// velouta-aligner: finds where a reference sits inside a real-time recording of it, and writes
// that stretch of the recording as a file of the reference's length, for velouta-comparer.
//
// A recording through a live graph starts and stops at times that have nothing to do with the
// audio it carries: the recorder runs before the player starts and after it ends, and the
// plug-in's own latency adds to that. No figure from the graph says where the audio landed, so
// the offset is searched: every shift of the recording is tried against a probe taken where the
// reference is loudest, and the best one is then judged over the whole length by the comparison
// tool, so a search that picks a wrong shift cannot pass.
//
// Usage: velouta-aligner REFERENCE ENREGISTREMENT SORTIE
//   Mono WAV files, 16-, 24- or 32-bit integer or 32-bit float. Writes SORTIE as a 32-bit float
//   WAV and prints the offset found, the loudness of the recording before that offset (the
//   plug-in's output for silence) and how much of the recording follows the stretch. Exit codes:
//   0 found, 1 the recording does not hold the whole reference, 2 usage or unreadable file.
//
// No framework: the files are plain RIFF, and reading them exactly is all this needs.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double pas24 = 1.0 / 8388608.0;
// Long enough to hold a few syllables, so that no other place in a voice matches it.
constexpr std::size_t longueurSonde = 8192;

uint32_t lire32 (const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t lire16 (const unsigned char* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

struct Son
{
    std::vector<float> echantillons;
    uint32_t frequence = 0;
};

// The samples of a mono WAV file, exactly as floats: 24-bit integers divided by 2^23 (what every
// host's conversion to float gives), float samples untouched.
std::optional<Son> lireWav (const std::string& chemin)
{
    std::ifstream fichier (chemin, std::ios::binary);
    std::vector<unsigned char> octets ((std::istreambuf_iterator<char> (fichier)),
                                       std::istreambuf_iterator<char>());
    if (octets.size() < 12 || std::memcmp (octets.data(), "RIFF", 4) != 0 ||
        std::memcmp (octets.data() + 8, "WAVE", 4) != 0)
    {
        std::fprintf (stderr, "%s : pas un fichier WAV\n", chemin.c_str());
        return std::nullopt;
    }
    unsigned format = 0, canaux = 0, bits = 0;
    uint32_t frequence = 0;
    for (std::size_t pos = 12; pos + 8 <= octets.size();)
    {
        const unsigned char* bloc = octets.data() + pos;
        const std::size_t taille = lire32 (bloc + 4);
        const std::size_t disponible = std::min (taille, octets.size() - pos - 8);
        if (std::memcmp (bloc, "fmt ", 4) == 0 && disponible >= 16)
        {
            format = lire16 (bloc + 8);
            canaux = lire16 (bloc + 10);
            frequence = lire32 (bloc + 12);
            bits = lire16 (bloc + 22);
            // WAVE_FORMAT_EXTENSIBLE carries the real format in its sub-format's first bytes.
            if (format == 0xFFFE && disponible >= 26)
                format = lire16 (bloc + 32);
        }
        else if (std::memcmp (bloc, "data", 4) == 0)
        {
            if (canaux != 1)
            {
                std::fprintf (stderr, "%s : %u canaux, un seul attendu\n", chemin.c_str(), canaux);
                return std::nullopt;
            }
            const unsigned char* p = bloc + 8;
            std::vector<float> echantillons;
            if (format == 3 && bits == 32)
            {
                echantillons.resize (disponible / 4);
                std::memcpy (echantillons.data(), p, echantillons.size() * 4);
            }
            else if (format == 1 && (bits == 16 || bits == 24 || bits == 32))
            {
                const std::size_t largeur = bits / 8;
                echantillons.resize (disponible / largeur);
                for (std::size_t i = 0; i < echantillons.size(); ++i, p += largeur)
                {
                    // Left-justified into 32 bits, so that the sign comes with it.
                    uint32_t brut = 0;
                    for (std::size_t o = 0; o < largeur; ++o)
                        brut |= (uint32_t)p[o] << (8 * (4 - largeur + o));
                    echantillons[i] = (float)((double)(int32_t)brut / 2147483648.0);
                }
            }
            else
            {
                std::fprintf (
                    stderr, "%s : format %u sur %u bits non lu\n", chemin.c_str(), format, bits);
                return std::nullopt;
            }
            return Son {std::move (echantillons), frequence};
        }
        pos += 8 + taille + (taille & 1);
    }
    std::fprintf (stderr, "%s : pas de données audio\n", chemin.c_str());
    return std::nullopt;
}

bool ecrireWavFlottant (const std::string& chemin,
                        const std::vector<float>& echantillons,
                        uint32_t frequence)
{
    const auto octetsDonnees = (uint32_t)(echantillons.size() * 4);
    unsigned char entete[44];
    auto ecrire32 = [&] (int pos, uint32_t v)
    {
        for (int o = 0; o < 4; ++o)
            entete[pos + o] = (unsigned char)(v >> (8 * o));
    };
    auto ecrire16 = [&] (int pos, uint32_t v)
    {
        entete[pos] = (unsigned char)v;
        entete[pos + 1] = (unsigned char)(v >> 8);
    };
    std::memcpy (entete, "RIFF", 4);
    ecrire32 (4, 36 + octetsDonnees);
    std::memcpy (entete + 8, "WAVEfmt ", 8);
    ecrire32 (16, 16);
    ecrire16 (20, 3); // IEEE float
    ecrire16 (22, 1);
    ecrire32 (24, frequence);
    ecrire32 (28, frequence * 4);
    ecrire16 (32, 4);
    ecrire16 (34, 32);
    std::memcpy (entete + 36, "data", 4);
    ecrire32 (40, octetsDonnees);
    std::ofstream fichier (chemin, std::ios::binary);
    fichier.write (reinterpret_cast<const char*> (entete), sizeof (entete));
    fichier.write (reinterpret_cast<const char*> (echantillons.data()), octetsDonnees);
    return (bool)fichier;
}

std::string dbfs (double valeur)
{
    if (valeur <= 0.0)
        return "-inf dBFS";
    char texte[32];
    std::snprintf (texte, sizeof (texte), "%.1f dBFS", 20.0 * std::log10 (valeur));
    return texte;
}

// Where the probe starts: the loudest stretch of the reference, where a wrong shift shows most.
std::size_t placerSonde (const std::vector<float>& reference, std::size_t longueur)
{
    std::size_t meilleure = 0;
    double plusForte = -1.0;
    for (std::size_t debut = 0; debut + longueur <= reference.size(); debut += longueur / 2)
    {
        double energie = 0.0;
        for (std::size_t i = debut; i < debut + longueur; ++i)
            energie += (double)reference[i] * reference[i];
        if (energie > plusForte)
        {
            plusForte = energie;
            meilleure = debut;
        }
    }
    return meilleure;
}

// The shift of the recording, among all those that leave room for the whole reference, whose
// samples are closest to the probe's (least squares; a sum that already exceeds the best is
// dropped early, which keeps the search to a fraction of a second).
std::size_t chercherDecalage (const std::vector<float>& reference,
                              const std::vector<float>& enregistrement,
                              std::size_t sonde,
                              std::size_t longueur)
{
    std::size_t meilleur = 0;
    double plusPetite = std::numeric_limits<double>::infinity();
    for (std::size_t d = 0; d + reference.size() <= enregistrement.size(); ++d)
    {
        double somme = 0.0;
        for (std::size_t i = 0; i < longueur && somme < plusPetite; i += 256)
            for (std::size_t j = i; j < std::min (longueur, i + 256); ++j)
            {
                const double e = (double)enregistrement[d + sonde + j] - reference[sonde + j];
                somme += e * e;
            }
        if (somme < plusPetite)
        {
            plusPetite = somme;
            meilleur = d;
        }
    }
    return meilleur;
}

double crete (const std::vector<float>& x, std::size_t debut, std::size_t fin)
{
    double c = 0.0;
    for (std::size_t i = debut; i < fin; ++i)
        c = std::max (c, (double)std::abs (x[i]));
    return c;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "Usage : velouta-aligner REFERENCE ENREGISTREMENT SORTIE\n");
        return 2;
    }
    const auto sonReference = lireWav (argv[1]);
    const auto sonEnregistrement = lireWav (argv[2]);
    if (!sonReference || !sonEnregistrement)
        return 2;
    if (sonReference->frequence != sonEnregistrement->frequence)
    {
        std::printf ("fréquences différentes : %u Hz / %u Hz\n",
                     sonReference->frequence,
                     sonEnregistrement->frequence);
        return 1;
    }
    const auto* reference = &sonReference->echantillons;
    const auto* enregistrement = &sonEnregistrement->echantillons;
    if (reference->empty() || enregistrement->size() < reference->size())
    {
        std::printf ("l'enregistrement (%zu échantillons) est plus court que la référence (%zu)\n",
                     enregistrement->size(),
                     reference->size());
        return 1;
    }
    const std::size_t longueur = std::min (longueurSonde, reference->size());
    const std::size_t sonde = placerSonde (*reference, longueur);
    const std::size_t d = chercherDecalage (*reference, *enregistrement, sonde, longueur);

    const double avant = crete (*enregistrement, 0, d);
    const std::size_t fin = d + reference->size();
    std::printf (
        "décalage %zu échantillons (%.1f ms) ; avant : crête %s ; après : %zu échantillons, "
        "crête %s (%.2f pas de 24 bits)\n",
        d,
        1000.0 * (double)d / sonReference->frequence,
        dbfs (avant).c_str(),
        enregistrement->size() - fin,
        dbfs (crete (*enregistrement, fin, enregistrement->size())).c_str(),
        crete (*enregistrement, fin, enregistrement->size()) / pas24);
    const std::vector<float> extrait (enregistrement->begin() + (std::ptrdiff_t)d,
                                      enregistrement->begin() + (std::ptrdiff_t)fin);
    if (!ecrireWavFlottant (argv[3], extrait, sonReference->frequence))
    {
        std::fprintf (stderr, "%s : écriture impossible\n", argv[3]);
        return 2;
    }
    return 0;
}
