// velouta-sifflantes: what a render did to a voice's sibilants and to the rest of it, the measure
// the factory presets were chosen by (scripts/mesurer-prereglages.sh runs it on every preset).
//
// Usage: velouta-sifflantes ENTREE RENDU
//   RENDU is the renderer's output for ENTREE: same length, same channels, time-aligned. Prints
//   one line per class of frames, the sibilant ones then the rest, each with its number of frames
//   and its level change in dB (negative: reduced), the frames weighed by their energy, then
//   every frame counted alike; "-" when the class has no frame. Numbers are written with a
//   point, for scripts. Exit codes: 0 success, 2 usage, unreadable files or files that do not
//   match.

#include "Sifflantes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

namespace
{
struct Son
{
    juce::AudioBuffer<float> tampon;
    double frequenceEchantillonnage = 0.0;
};

std::optional<Son> lire (juce::AudioFormatManager& formats, const char* chemin)
{
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (chemin)));
    if (lecteur == nullptr || lecteur->lengthInSamples > std::numeric_limits<int>::max())
        return std::nullopt;
    Son son {juce::AudioBuffer<float> ((int)lecteur->numChannels, (int)lecteur->lengthInSamples),
             lecteur->sampleRate};
    if (!lecteur->read (&son.tampon, 0, son.tampon.getNumSamples(), 0, true, true))
        return std::nullopt;
    return son;
}

// Rounded to the printed hundredths first, so that a change too small to print reads 0.00, not
// -0.00.
double auCentieme (double db)
{
    return std::round (db * 100.0) / 100.0 + 0.0;
}

void afficher (const char* nom, const velouta::ClasseTrames& classe)
{
    if (classe.trames == 0)
        std::printf ("%s 0 - -\n", nom);
    else
        std::printf ("%s %d %.2f %.2f\n",
                     nom,
                     classe.trames,
                     auCentieme (classe.variationEnergie()),
                     auCentieme (classe.variationMoyenne()));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "Usage : velouta-sifflantes ENTREE RENDU\n");
        return 2;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto entree = lire (formats, argv[1]);
    const auto rendu = lire (formats, argv[2]);
    if (!entree || !rendu)
    {
        std::fprintf (stderr, "Erreur : « %s » illisible.\n", entree ? argv[2] : argv[1]);
        return 2;
    }
    const auto mesure = rendu->frequenceEchantillonnage == entree->frequenceEchantillonnage
                            ? velouta::mesurerSifflantes (
                                  entree->tampon, rendu->tampon, entree->frequenceEchantillonnage)
                            : std::nullopt;
    if (!mesure)
    {
        std::fprintf (stderr,
                      "Erreur : « %s » n'a pas la longueur, les canaux ou la fréquence "
                      "d'échantillonnage de « %s » : ce n'en est pas le rendu.\n",
                      argv[2],
                      argv[1]);
        return 2;
    }
    std::printf ("# classe trames variation_dB_energie variation_dB_par_trame\n");
    afficher ("sifflantes", mesure->sifflantes);
    afficher ("reste", mesure->reste);
    return 0;
}
