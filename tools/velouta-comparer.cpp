// velouta-comparer: compares two audio files sample by sample, for the tests that check a host's
// render against the renderer's. Prints both lengths and channel counts, both peaks and the
// largest difference in dBFS and in steps of 24 bits (the renderer writes 24-bit files, so a
// float render of the same audio differs from it by its rounding).
//
// Usage: velouta-comparer REFERENCE ESSAI [--tolerance LSB] [--saut N] [--different]
//   Succeeds when both have the same length and every sample differs by at most LSB steps of
//   24 bits (default 1.5); with --different, when the difference exceeds it instead. A mono
//   reference is compared with every channel of the test file (a mono track played to both
//   sides); otherwise a channel that only one file has is compared with silence. --saut N: the test
//   file starts with N samples that must be digital silence and are not part of the comparison (a
//   host's render of a recording placed N samples into a session). Exit codes: 0 success, 1
//   failure, 2 usage or unreadable file.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace
{
constexpr double pas24 = 1.0 / 8388608.0;
// How far a misalignment is looked for when the files differ, to say so instead of a bare figure.
constexpr int decalageMax = 512;

std::optional<juce::AudioBuffer<float>> lire (juce::AudioFormatManager& formats,
                                              const juce::String& chemin)
{
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (chemin)));
    if (lecteur == nullptr || lecteur->lengthInSamples > std::numeric_limits<int>::max())
        return std::nullopt;
    juce::AudioBuffer<float> tampon ((int)lecteur->numChannels, (int)lecteur->lengthInSamples);
    if (!lecteur->read (&tampon, 0, tampon.getNumSamples(), 0, true, true))
        return std::nullopt;
    return tampon;
}

float echantillon (const juce::AudioBuffer<float>& b, int canal, int i, bool monoPartout)
{
    if (monoPartout && b.getNumChannels() == 1)
        canal = 0;
    if (canal >= b.getNumChannels() || i < 0 || i >= b.getNumSamples())
        return 0.0f;
    return b.getSample (canal, i);
}

struct Ecart
{
    double valeur = 0.0;
    int canal = 0;
    int position = 0;
};

// The largest difference with the test file shifted by `decalage` samples (positive: late).
Ecart ecartMax (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int decalage)
{
    Ecart e;
    const int canaux = std::max (a.getNumChannels(), b.getNumChannels());
    const int longueur = std::max (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < canaux; ++c)
        for (int i = 0; i < longueur; ++i)
        {
            const double d = std::abs ((double)echantillon (a, c, i, true) -
                                       (double)echantillon (b, c, i + decalage, false));
            if (d > e.valeur)
                e = {d, c, i};
        }
    return e;
}

double crete (const juce::AudioBuffer<float>& b)
{
    double c = 0.0;
    for (int canal = 0; canal < b.getNumChannels(); ++canal)
        c = std::max (c, (double)b.getMagnitude (canal, 0, b.getNumSamples()));
    return c;
}

std::string dbfs (double valeur)
{
    if (valeur <= 0.0)
        return "-inf dBFS";
    char texte[32];
    std::snprintf (texte, sizeof (texte), "%.1f dBFS", 20.0 * std::log10 (valeur));
    return texte;
}

int usage()
{
    std::fprintf (stderr,
                  "Usage : velouta-comparer REFERENCE ESSAI [--tolerance LSB] [--different]\n");
    return 2;
}

struct Options
{
    double tolerance = 1.5;
    long saut = 0;
    bool different = false;
};

std::optional<Options> lireOptions (int argc, char** argv)
{
    Options o;
    for (int i = 3; i < argc; ++i)
    {
        const std::string option = argv[i];
        char* fin = nullptr;
        if (option == "--tolerance" && i + 1 < argc)
        {
            o.tolerance = std::strtod (argv[++i], &fin);
            if (fin == argv[i] || *fin != '\0' || !(o.tolerance >= 0.0))
                return std::nullopt;
        }
        else if (option == "--saut" && i + 1 < argc)
        {
            o.saut = std::strtol (argv[++i], &fin, 10);
            if (fin == argv[i] || *fin != '\0' || o.saut < 0)
                return std::nullopt;
        }
        else if (option == "--different")
            o.different = true;
        else
            return std::nullopt;
    }
    return o;
}

// Drops the test file's first `saut` samples, after saying how loud they were: whether they are
// digital silence.
bool retirerDebut (juce::AudioBuffer<float>& essai, long saut)
{
    const int n = (int)std::min<long> (saut, essai.getNumSamples());
    double avant = 0.0;
    for (int c = 0; c < essai.getNumChannels(); ++c)
        avant = std::max (avant, (double)essai.getMagnitude (c, 0, n));
    std::printf ("avant l'enregistrement (%d échantillons) : crête %s\n", n, dbfs (avant).c_str());
    juce::AudioBuffer<float> reste (essai.getNumChannels(), essai.getNumSamples() - n);
    for (int c = 0; c < essai.getNumChannels(); ++c)
        reste.copyFrom (c, 0, essai, c, n, reste.getNumSamples());
    essai = std::move (reste);
    return avant == 0.0;
}

void decrire (const juce::AudioBuffer<float>& reference,
              const juce::AudioBuffer<float>& essai,
              const Ecart& ecart)
{
    std::printf ("longueurs %d / %d, canaux %d / %d, crêtes %s / %s, écart max %s (%.2f pas de 24 "
                 "bits, canal %d, échantillon %d)\n",
                 reference.getNumSamples(),
                 essai.getNumSamples(),
                 reference.getNumChannels(),
                 essai.getNumChannels(),
                 dbfs (crete (reference)).c_str(),
                 dbfs (crete (essai)).c_str(),
                 dbfs (ecart.valeur).c_str(),
                 ecart.valeur / pas24,
                 ecart.canal + 1,
                 ecart.position);
}

// Says whether the difference is a shift in time, the likeliest fault with a host; silence has
// no shift to find.
void chercherDecalage (const juce::AudioBuffer<float>& reference,
                       const juce::AudioBuffer<float>& essai,
                       const Ecart& ecart)
{
    if (crete (essai) == 0.0)
        return;
    int meilleur = 0;
    double plusPetit = ecart.valeur;
    for (int d = -decalageMax; d <= decalageMax; ++d)
    {
        const auto e = ecartMax (reference, essai, d);
        if (e.valeur < plusPetit)
        {
            plusPetit = e.valeur;
            meilleur = d;
        }
    }
    if (meilleur != 0)
        std::printf ("décalé : l'essai est en retard de %d échantillons (écart alors %s)\n",
                     meilleur,
                     dbfs (plusPetit).c_str());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const auto options = lireOptions (argc, argv);
    if (!options)
        return usage();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reference = lire (formats, argv[1]);
    auto essai = lire (formats, argv[2]);
    if (!reference || !essai)
    {
        std::fprintf (
            stderr, "Erreur : lecture de %s impossible.\n", !reference ? argv[1] : argv[2]);
        return 2;
    }

    const bool debutMuet = options->saut > 0 ? retirerDebut (*essai, options->saut) : true;
    const bool memeLongueur = reference->getNumSamples() == essai->getNumSamples();
    const auto ecart = ecartMax (*reference, *essai, 0);
    decrire (*reference, *essai, ecart);

    const bool egaux = debutMuet && memeLongueur && ecart.valeur <= options->tolerance * pas24;
    if (options->different)
        return egaux ? 1 : 0;
    if (egaux)
        return 0;
    chercherDecalage (*reference, *essai, ecart);
    return 1;
}
