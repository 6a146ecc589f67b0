#pragma once

// The renderer's tests run the built program on files written here, the way a user would: the
// fixture gives each test its own folder and runs the program from inside it.

#include "Signaux.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace aidesRendu
{
namespace fs = std::filesystem;

// One step of a 24-bit integer sample.
inline constexpr double pas24Bits = 1.0 / 8388608.0;

struct Audio
{
    double fe = 48000.0;
    int bits = 24;
    std::vector<std::vector<float>> canaux;
    juce::String format;

    size_t longueur() const { return canaux.empty() ? 0 : canaux[0].size(); }
};

inline juce::AudioFormatManager& formats()
{
    // The formats are made while the manager is being initialised, so that the framework's leak
    // counters for them outlive it: a manager completed first and filled later is destroyed after
    // those counters, which a Debug build reports at exit as leaked formats.
    static const auto f = []
    {
        auto m = std::make_unique<juce::AudioFormatManager>();
        m->registerBasicFormats();
        return m;
    }();
    return *f;
}

inline juce::AudioFormat* formatPour (const fs::path& chemin)
{
    return formats().findFormatForFileExtension (chemin.extension().string());
}

inline bool ecrireAudio (const fs::path& chemin, const Audio& audio)
{
    auto* format = formatPour (chemin);
    auto flux = std::make_unique<juce::FileOutputStream> (juce::File (chemin.string()));
    if (format == nullptr || !flux->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> ecrivain (format->createWriterFor (
        flux.get(), audio.fe, (unsigned int)audio.canaux.size(), audio.bits, {}, 0));
    if (ecrivain == nullptr)
        return false;
    flux.release();
    std::vector<const float*> pointeurs;
    for (const auto& c : audio.canaux)
        pointeurs.push_back (c.data());
    return ecrivain->writeFromFloatArrays (
        pointeurs.data(), (int)pointeurs.size(), (int)audio.longueur());
}

inline Audio lireAudio (const fs::path& chemin)
{
    Audio audio;
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats().createReaderFor (juce::File (chemin.string())));
    if (lecteur == nullptr)
        return audio;
    audio.fe = lecteur->sampleRate;
    audio.bits = (int)lecteur->bitsPerSample;
    audio.format = lecteur->getFormatName();
    juce::AudioBuffer<float> tampon ((int)lecteur->numChannels, (int)lecteur->lengthInSamples);
    lecteur->read (&tampon, 0, tampon.getNumSamples(), 0, true, true);
    for (int c = 0; c < tampon.getNumChannels(); ++c)
        audio.canaux.emplace_back (tampon.getReadPointer (c),
                                   tampon.getReadPointer (c) + tampon.getNumSamples());
    return audio;
}

// Different noise on each channel, so a swap or a mix of the channels shows.
inline Audio bruitDeTest (int canaux, double fe, double secondes, float amplitude = 0.2f)
{
    Audio audio;
    audio.fe = fe;
    for (int c = 0; c < canaux; ++c)
        audio.canaux.push_back (
            signaux::bruit ((int)(secondes * fe), amplitude, (uint32_t)(7 + c)));
    return audio;
}

inline std::string lireOctets (const fs::path& chemin)
{
    std::ifstream f (chemin, std::ios::binary);
    std::ostringstream contenu;
    contenu << f.rdbuf();
    return contenu.str();
}

inline void ecrireOctets (const fs::path& chemin, const void* octets, size_t taille)
{
    std::ofstream f (chemin, std::ios::binary | std::ios::trunc);
    f.write (static_cast<const char*> (octets), (std::streamsize)taille);
}

inline void ecrireOctets (const fs::path& chemin, const std::string& octets)
{
    ecrireOctets (chemin, octets.data(), octets.size());
}

inline std::set<std::string> contenuDuDossier (const fs::path& dossier)
{
    std::set<std::string> noms;
    for (const auto& entree : fs::directory_iterator (dossier))
        noms.insert (entree.path().filename().string());
    return noms;
}

inline std::string entreApostrophes (const std::string& texte)
{
    std::string resultat = "'";
    for (char c : texte)
        resultat += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return resultat + "'";
}

// The same one-decimal, decimal-comma text the summary uses.
inline std::string uneDecimale (double valeur)
{
    char texte[32] {};
    const auto fin =
        std::to_chars (texte, texte + sizeof (texte), valeur, std::chars_format::fixed, 1).ptr;
    std::string resultat (texte, fin);
    std::replace (resultat.begin(), resultat.end(), '.', ',');
    return resultat;
}

inline double virgule (const std::string& texte)
{
    auto t = texte;
    std::replace (t.begin(), t.end(), ',', '.');
    return std::stod (t);
}

// Windowed FFT frames with half overlap; the same framing on two aligned files compares
// their frequency content band by band.
inline double energieBande (const std::vector<float>& x, double fe, double bas, double haut)
{
    constexpr int ordre = 12;
    constexpr int taille = 1 << ordre;
    juce::dsp::FFT fft (ordre);
    juce::dsp::WindowingFunction<float> fenetre (
        taille, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> trame (2 * taille);
    double somme = 0.0;
    for (size_t debut = 0; debut + taille <= x.size(); debut += taille / 2)
    {
        std::fill (trame.begin(), trame.end(), 0.0f);
        std::copy_n (x.begin() + (std::ptrdiff_t)debut, taille, trame.begin());
        fenetre.multiplyWithWindowingTable (trame.data(), taille);
        fft.performFrequencyOnlyForwardTransform (trame.data(), true);
        for (int k = 0; k <= taille / 2; ++k)
        {
            const double f = k * fe / taille;
            if (f >= bas && f < haut)
                somme += (double)trame[(size_t)k] * trame[(size_t)k];
        }
    }
    return somme;
}

struct Execution
{
    int code = -1;
    std::string sortie;
    std::string erreurs;
};

class Rendu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made exclusively: tests run in parallel processes, and a name merely free when looked
        // at could be taken by two of them at once.
        auto modele = (fs::temp_directory_path() / "velouta-rendu-XXXXXX").string();
        ASSERT_NE (::mkdtemp (modele.data()), nullptr);
        racine = modele;
        dossier = racine / "travail";
        traces = racine / "traces";
        fs::create_directories (dossier);
        fs::create_directories (traces);
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all (racine, ec);
    }

    // Runs the renderer from inside the work folder, so relative paths are the user's. With
    // `terminal`, it runs under a pseudo-terminal and both streams arrive together in `sortie`.
    Execution lancer (const std::vector<std::string>& arguments, bool terminal = false) const
    {
        // Built with += only: GCC 12 reports a false -Wrestrict on "literal" + std::string here.
        std::string commande = entreApostrophes (VELOUTA_RENDER);
        for (const auto& a : arguments)
            (commande += ' ') += entreApostrophes (a);
        if (terminal)
            commande =
                ((std::string ("script -q -e -c ") += entreApostrophes (commande)) += " /dev/null");
        const auto cheminSortie = traces / "sortie.txt";
        const auto cheminErreurs = traces / "erreurs.txt";
        std::string complete = "cd ";
        complete += entreApostrophes (dossier.string());
        complete += " && ";
        complete += borne;
        complete += commande;
        complete += " < /dev/null > ";
        complete += entreApostrophes (cheminSortie.string());
        complete += " 2> ";
        complete += entreApostrophes (cheminErreurs.string());
        const int statut = std::system (complete.c_str());
        Execution e;
        e.code = WIFEXITED (statut) ? WEXITSTATUS (statut) : -1;
        e.sortie = lireOctets (cheminSortie);
        e.erreurs = lireOctets (cheminErreurs);
        return e;
    }

    fs::path racine, dossier, traces;
    // A shell prefix that bounds each run (e.g. "timeout -s KILL 20 "), for inputs that once made
    // the program hang or eat memory: such a run then fails instead of stalling the tests.
    std::string borne;
};

} // namespace aidesRendu
