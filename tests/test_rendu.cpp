// The command-line renderer, run as a separate program on files written here, the way a user
// would run it.

#include "AidesRendu.h"
#include "Signaux.h"

#include "processor/Prereglages.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace
{
using namespace aidesRendu;

// Output samples against input samples times a gain, allowing for the 24-bit rounding of both.
void verifierEgal (const Audio& entree, const Audio& sortie, double gainDb)
{
    ASSERT_EQ (sortie.canaux.size(), entree.canaux.size());
    ASSERT_EQ (sortie.longueur(), entree.longueur());
    EXPECT_EQ (sortie.fe, entree.fe);
    EXPECT_EQ (sortie.bits, 24);
    const double gain = std::pow (10.0, gainDb / 20.0);
    for (size_t c = 0; c < entree.canaux.size(); ++c)
    {
        double ecartMax = 0.0;
        size_t pire = 0;
        for (size_t i = 0; i < entree.longueur(); ++i)
        {
            const double ecart = std::abs (sortie.canaux[c][i] - gain * entree.canaux[c][i]);
            if (ecart > ecartMax)
            {
                ecartMax = ecart;
                pire = i;
            }
        }
        EXPECT_LE (ecartMax, 2.0 * pas24Bits) << "canal " << c << ", échantillon " << pire;
    }
}

struct CasAlignement
{
    const char* nom;
    int canaux;
    double fe;
    std::vector<std::string> options;
    double gainDb;
    const char* erreurs = ""; // the error stream, whole
};

class RenduAlignement : public Rendu, public ::testing::WithParamInterface<CasAlignement>
{
};

// With no reduction the output must be the input, sample for sample: any error in the latency
// compensation, the block loop, the tail or the channel handling shows as a difference. Values
// go through the parameters, so the Output parameter's clamping and rounding apply.
TEST_P (RenduAlignement, SortieAligneeEtDeMemeLongueur)
{
    const auto& cas = GetParam();
    // 0.4 s: not a whole number of blocks of any size tried here.
    ASSERT_TRUE (ecrireAudio (dossier / "entree.wav", bruitDeTest (cas.canaux, cas.fe, 0.4)));
    const auto entree = lireAudio (dossier / "entree.wav");

    std::vector<std::string> arguments {"entree.wav", "sortie.wav"};
    arguments.insert (arguments.end(), cas.options.begin(), cas.options.end());
    const auto e = lancer (arguments);

    ASSERT_EQ (e.code, 0) << e.erreurs;
    EXPECT_EQ (e.erreurs, cas.erreurs);
    verifierEgal (entree, lireAudio (dossier / "sortie.wav"), cas.gainDb);
    EXPECT_EQ (contenuDuDossier (dossier), (std::set<std::string> {"entree.wav", "sortie.wav"}));
}

INSTANTIATE_TEST_SUITE_P (
    Rendu,
    RenduAlignement,
    ::testing::Values (
        CasAlignement {"mono", 1, 44100.0, {"--range", "0"}, 0.0},
        CasAlignement {"stereo", 2, 48000.0, {"--range", "0"}, 0.0},
        CasAlignement {"bloc1", 1, 48000.0, {"--range", "0", "--block", "1"}, 0.0},
        CasAlignement {"bloc3000", 2, 44100.0, {"--range=0", "--block=3000"}, 0.0},
        CasAlignement {
            "blocPlusLongQueLeFichier", 2, 48000.0, {"--range", "0", "--block", "65536"}, 0.0},
        CasAlignement {"plus6dB", 1, 48000.0, {"--range", "0", "--output", "6"}, 6.0},
        CasAlignement {"sortieBorneeA12dB",
                       2,
                       48000.0,
                       {"--range", "0", "--output", "20"},
                       12.0,
                       "Attention : --output 20 est hors de sa plage (−12 à +12 dB) : +12 dB est "
                       "utilisé.\n"},
        CasAlignement {"arrondiAuDixieme", 1, 48000.0, {"--range", "0", "--output", "-6.04"}, -6.0},
        CasAlignement {"virguleDecimale", 2, 48000.0, {"--range", "0", "--output", "-6,5"}, -6.5},
        CasAlignement {"contourne",
                       2,
                       48000.0,
                       {"--bypass",
                        "--range",
                        "20",
                        "--threshold",
                        "-50",
                        "--output",
                        "12",
                        "--mix",
                        "50",
                        "--listen"},
                       0.0}),
    [] (const auto& essai) { return std::string (essai.param.nom); });

struct CasFormat
{
    const char* nom;
    const char* entree;
    int bitsEntree;
    const char* sortie;
};

class RenduFormats : public Rendu, public ::testing::WithParamInterface<CasFormat>
{
};

// The output format follows the output's extension, always in 24 bits, whatever the input's.
TEST_P (RenduFormats, FormatDeLExtensionEn24Bits)
{
    const auto& cas = GetParam();
    auto source = bruitDeTest (2, 48000.0, 0.3);
    source.bits = cas.bitsEntree;
    ASSERT_TRUE (ecrireAudio (dossier / cas.entree, source));
    const auto entree = lireAudio (dossier / cas.entree);

    const auto e = lancer ({cas.entree, cas.sortie, "--range", "0"});

    ASSERT_EQ (e.code, 0) << e.erreurs;
    const auto sortie = lireAudio (dossier / cas.sortie);
    EXPECT_EQ (sortie.format, formatPour (cas.sortie)->getFormatName());
    verifierEgal (entree, sortie, 0.0);
}

INSTANTIATE_TEST_SUITE_P (
    Rendu,
    RenduFormats,
    ::testing::Values (CasFormat {"wavVersFlac", "entree.wav", 24, "sortie.flac"},
                       CasFormat {"flac16VersWav", "entree.flac", 16, "sortie.wav"},
                       CasFormat {"aiffVersAif", "entree.aiff", 24, "sortie.aif"},
                       CasFormat {"wavFlottantVersAiff", "entree.wav", 32, "sortie.aiff"},
                       CasFormat {"extensionsEnMajuscules", "entree.WAV", 16, "sortie.FLAC"}),
    [] (const auto& essai) { return std::string (essai.param.nom); });

struct CasErreur
{
    const char* nom;
    std::vector<std::string> arguments;
    int code;
    const char* motif; // a piece of the French message
};

class RenduErreurs : public Rendu, public ::testing::WithParamInterface<CasErreur>
{
};

// Every refusal explains itself in French on stderr, exits non-zero and leaves the folder as it
// was: no output, no temporary file.
TEST_P (RenduErreurs, RefusEnFrancaisSansRienEcrire)
{
    const auto& cas = GetParam();
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (1, 48000.0, 0.2)));
    ASSERT_TRUE (ecrireAudio (dossier / "trois.wav", bruitDeTest (3, 48000.0, 0.2)));
    std::ofstream (dossier / "texte.wav") << "Ceci n'est pas un fichier audio.\n";
    const auto avant = contenuDuDossier (dossier);

    const auto e = lancer (cas.arguments);

    EXPECT_EQ (e.code, cas.code) << e.erreurs;
    EXPECT_TRUE (e.erreurs.starts_with ("Erreur : ")) << e.erreurs;
    EXPECT_NE (e.erreurs.find (cas.motif), std::string::npos) << e.erreurs;
    EXPECT_EQ (e.sortie, "");
    EXPECT_EQ (contenuDuDossier (dossier), avant);
}

INSTANTIATE_TEST_SUITE_P (
    Rendu,
    RenduErreurs,
    ::testing::Values (
        CasErreur {"entreeAbsente", {"absent.wav", "sortie.wav"}, 1, "introuvable"},
        CasErreur {"pasUnFichierAudio", {"texte.wav", "sortie.wav"}, 1, "impossible de lire"},
        CasErreur {"entreeDossier", {".", "sortie.wav"}, 1, "est un dossier"},
        CasErreur {"troisCanaux", {"trois.wav", "sortie.wav"}, 1, "3 canaux"},
        CasErreur {
            "dossierDeSortieAbsent", {"voix.wav", "absent/sortie.wav"}, 1, "impossible d'écrire"},
        CasErreur {
            "optionInconnue", {"voix.wav", "sortie.wav", "--vitesse", "2"}, 2, "option inconnue"},
        CasErreur {
            "valeurManquante", {"voix.wav", "sortie.wav", "--range"}, 2, "il manque une valeur"},
        CasErreur {"optionAuLieuDeValeur",
                   {"voix.wav", "sortie.wav", "--range", "--listen"},
                   2,
                   "il manque une valeur"},
        CasErreur {"valeurNonNumerique",
                   {"voix.wav", "sortie.wav", "--threshold", "fort"},
                   2,
                   "n'est pas un nombre"},
        CasErreur {
            "valeurNonFinie", {"voix.wav", "sortie.wav", "--mix", "nan"}, 2, "n'est pas un nombre"},
        CasErreur {"nombreSuiviDUnite",
                   {"voix.wav", "sortie.wav", "--range", "6dB"},
                   2,
                   "n'est pas un nombre"},
        CasErreur {"bloc0", {"voix.wav", "sortie.wav", "--block", "0"}, 2, "taille de bloc"},
        CasErreur {
            "bloc70000", {"voix.wav", "sortie.wav", "--block", "70000"}, 2, "taille de bloc"},
        CasErreur {
            "blocFractionnaire", {"voix.wav", "sortie.wav", "--block", "1.5"}, 2, "taille de bloc"},
        CasErreur {"modeInconnu",
                   {"voix.wav", "sortie.wav", "--mode", "other"},
                   2,
                   "mode « other » inconnu"},
        CasErreur {"drapeauAvecValeur",
                   {"voix.wav", "sortie.wav", "--bypass=1"},
                   2,
                   "ne prend pas de valeur"},
        CasErreur {"autoAvecUnReglage",
                   {"voix.wav", "sortie.wav", "--auto", "--range", "3"},
                   2,
                   "--auto règle lui-même"},
        CasErreur {"reglageAvantAuto",
                   {"voix.wav", "sortie.wav", "--listen", "--auto"},
                   2,
                   "--auto règle lui-même"},
        CasErreur {"prereglageAvecAuto",
                   {"voix.wav", "sortie.wav", "--preset", velouta::PREREGLAGES[0].id, "--auto"},
                   2,
                   "--auto règle lui-même"},
        CasErreur {"prereglageInconnu",
                   {"voix.wav", "sortie.wav", "--preset", "inconnu"},
                   2,
                   "préréglage « inconnu » inconnu"},
        CasErreur {"prereglageSansIdentifiant",
                   {"voix.wav", "sortie.wav", "--preset"},
                   2,
                   "il manque une valeur après « --preset »"},
        CasErreur {"extensionInconnue", {"voix.wav", "sortie.mp3"}, 2, "extension"},
        CasErreur {"sortieManquante", {"voix.wav"}, 2, "il manque le fichier de sortie"},
        CasErreur {"fichierEnTrop", {"voix.wav", "a.wav", "b.wav"}, 2, "argument en trop"}),
    [] (const auto& essai) { return std::string (essai.param.nom); });

// The input must survive any spelling of its own path given as the output, including links
// that the output would be written through.
TEST_F (Rendu, NEcrasePasSonEntree)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (2, 48000.0, 0.2)));
    fs::create_directory (dossier / "sous");
    fs::create_symlink ("voix.wav", dossier / "lien.wav");
    fs::create_hard_link (dossier / "voix.wav", dossier / "dur.wav");
    const auto octets = lireOctets (dossier / "voix.wav");
    const auto avant = contenuDuDossier (dossier);

    const std::vector<std::vector<std::string>> cas {
        {"voix.wav", "voix.wav"},
        {"voix.wav", "sous/../voix.wav"},
        {"voix.wav", (dossier / "voix.wav").string()},
        {"voix.wav", "lien.wav"},
        {"lien.wav", "voix.wav"},
        {"voix.wav", "dur.wav"},
    };
    for (const auto& arguments : cas)
    {
        SCOPED_TRACE (arguments[0] + " -> " + arguments[1]);
        const auto e = lancer (arguments);
        EXPECT_EQ (e.code, 1);
        EXPECT_TRUE (e.erreurs.starts_with ("Erreur : ")) << e.erreurs;
        EXPECT_NE (e.erreurs.find ("fichier d'entrée lui-même"), std::string::npos) << e.erreurs;
        EXPECT_EQ (lireOctets (dossier / "voix.wav"), octets);
        EXPECT_TRUE (fs::is_symlink (dossier / "lien.wav"));
        EXPECT_EQ (contenuDuDossier (dossier), avant);
    }
}

// A header announcing gigabytes that the file does not hold (found by fuzzing the renderer): the
// render covers what is there instead of hours of silence.
TEST_F (Rendu, EnTeteQuiAnnoncePlusQueLeFichierNeContient)
{
    const auto source = bruitDeTest (1, 48000.0, 0.05);
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", source));
    auto octets = lireOctets (dossier / "voix.wav");
    const auto data = octets.find ("data");
    ASSERT_NE (data, std::string::npos);
    for (size_t i = 0; i < 4; ++i)
        octets[data + 4 + i] = (char)(i == 0 ? 0x00 : 0xf0);
    {
        std::ofstream f (dossier / "voix.wav", std::ios::binary | std::ios::trunc);
        f.write (octets.data(), (std::streamsize)octets.size());
    }

    const auto e = lancer ({"voix.wav", "sortie.wav"});
    ASSERT_EQ (e.code, 0) << e.erreurs;
    const auto sortie = lireAudio (dossier / "sortie.wav");
    EXPECT_GE (sortie.longueur(), source.longueur());
    EXPECT_LE (sortie.longueur(), octets.size() / 3);
}

// The real voice: the sibilant band comes down, the body of the voice does not move, and the
// summary reports what happened.
TEST_F (Rendu, VoixReelleAdoucieEtResumee)
{
    const fs::path voix = VELOUTA_VOIX_DEMO;
    ASSERT_TRUE (fs::exists (voix)) << voix;
    fs::copy_file (voix, dossier / "voix.wav");
    const auto entree = lireAudio (dossier / "voix.wav");
    ASSERT_EQ (entree.canaux.size(), 1u);

    const auto e = lancer ({"voix.wav", "douce.wav"});

    ASSERT_EQ (e.code, 0) << e.erreurs;
    EXPECT_EQ (e.erreurs, ""); // shorter than 30 s and not a terminal: no progress bar
    const auto sortie = lireAudio (dossier / "douce.wav");
    ASSERT_EQ (sortie.longueur(), entree.longueur());

    const double fe = entree.fe;
    const double aigus = signaux::decibels (energieBande (sortie.canaux[0], fe, 6000.0, fe / 2) /
                                            energieBande (entree.canaux[0], fe, 6000.0, fe / 2)) /
                         2.0;
    const double graves = signaux::decibels (energieBande (sortie.canaux[0], fe, 20.0, 3000.0) /
                                             energieBande (entree.canaux[0], fe, 20.0, 3000.0)) /
                          2.0;
    EXPECT_LT (aigus, -3.0);
    EXPECT_NEAR (graves, 0.0, 0.5);

    const std::regex forme (
        "Velouta : (\\d+,\\d) s traitées, réduction max (\\d+,\\d) dB, moyenne (\\d+,\\d) dB → "
        "douce\\.wav\n");
    std::smatch morceaux;
    ASSERT_TRUE (std::regex_match (e.sortie, morceaux, forme)) << e.sortie;
    EXPECT_EQ (morceaux[1].str(), uneDecimale ((double)entree.longueur() / fe));
    const double maximum = virgule (morceaux[2].str());
    const double moyenne = virgule (morceaux[3].str());
    EXPECT_GT (moyenne, 0.0);
    EXPECT_GT (maximum, moyenne);
}

// --auto hears the file as the button hears playback: pauses between blocks are skipped, so a
// copy of the voice with block-aligned silences gets exactly the same setting; and the setting
// is the one rendered.
TEST_F (Rendu, AutoIgnoreLesPausesEtRendAvecSonReglage)
{
    const fs::path voix = VELOUTA_VOIX_DEMO;
    ASSERT_TRUE (fs::exists (voix)) << voix;
    const auto entree = lireAudio (voix);
    ASSERT_EQ (entree.canaux.size(), 1u);
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", entree));

    constexpr size_t bloc = 512; // the renderer's default block
    const auto& x = entree.canaux[0];
    const size_t coupure = 300 * bloc;
    ASSERT_GT (x.size(), coupure);
    Audio avecPauses = entree;
    auto& y = avecPauses.canaux[0];
    y.assign (188 * bloc, 0.0f); // two seconds of nothing first
    y.insert (y.end(), x.begin(), x.begin() + (std::ptrdiff_t)coupure);
    y.insert (y.end(), 100 * bloc, 0.0f);
    y.insert (y.end(), x.begin() + (std::ptrdiff_t)coupure, x.end());
    ASSERT_TRUE (ecrireAudio (dossier / "pauses.wav", avecPauses));

    const auto e = lancer ({"voix.wav", "auto.wav", "--auto"});
    const auto p = lancer ({"pauses.wav", "auto-pauses.wav", "--auto"});
    const auto d = lancer ({"voix.wav", "defaut.wav"});
    ASSERT_EQ (e.code, 0) << e.erreurs;
    ASSERT_EQ (p.code, 0) << p.erreurs;
    ASSERT_EQ (d.code, 0) << d.erreurs;

    const std::regex forme (
        "Les « s » à partir de (\\d+),(\\d) kHz, Threshold (−)?(\\d+)(,5)? dB → "
        "les plus forts calmés de (\\d+) dB\n"
        "Velouta : .* → auto\\.wav\n");
    std::smatch m;
    ASSERT_TRUE (std::regex_match (e.sortie, m, forme)) << e.sortie;
    const double khz = std::stod (m[1].str()) + std::stod (m[2].str()) / 10.0;
    EXPECT_GE (khz, 3.5);
    EXPECT_LE (khz, 9.0);
    const double seuil =
        (m[3].matched ? -1.0 : 1.0) * (std::stod (m[4].str()) + (m[5].matched ? 0.5 : 0.0));
    EXPECT_GE (seuil, -50.0);
    EXPECT_LE (seuil, 0.0);
    EXPECT_NEAR (std::stod (m[6].str()), 5.0, 1.0);

    const auto premiereLigne = [] (const std::string& t) { return t.substr (0, t.find ('\n')); };
    EXPECT_EQ (premiereLigne (p.sortie), premiereLigne (e.sortie));
    // The proposed values are the ones the render used, not the defaults.
    EXPECT_NE (lireOctets (dossier / "auto.wav"), lireOctets (dossier / "defaut.wav"));
}

// A failed Auto says so as the status line would, exits as a file error and writes nothing.
TEST_F (Rendu, AutoEnEchecNEcritRien)
{
    constexpr double fe = 48000.0;
    Audio peuDeSon; // 1.5 s of sound, then only silence
    peuDeSon.canaux.push_back (signaux::bruit ((int)(1.5 * fe), 0.2f));
    peuDeSon.canaux[0].resize ((size_t)(12 * fe), 0.0f);
    Audio sansS; // loud, but nothing above a few hundred hertz
    sansS.canaux.push_back (signaux::sinus (220.0, fe, (int)(8 * fe), 0.4f));
    ASSERT_TRUE (ecrireAudio (dossier / "peu.wav", peuDeSon));
    ASSERT_TRUE (ecrireAudio (dossier / "grave.wav", sansS));
    const auto avant = contenuDuDossier (dossier);

    const std::vector<std::pair<std::string, std::string>> cas {
        {"peu.wav",
         "Auto : je n'ai rien entendu : lance la lecture d'un passage où ta piste joue, puis "
         "clique sur Auto.\n"},
        {"grave.wav", "Auto : je n'ai pas entendu de « s » : lance un passage chanté ou parlé.\n"},
    };
    for (const auto& [fichier, texte] : cas)
    {
        SCOPED_TRACE (fichier);
        const auto e = lancer ({fichier, "sortie.wav", "--auto"});
        EXPECT_EQ (e.code, 1);
        EXPECT_EQ (e.erreurs, texte);
        EXPECT_EQ (e.sortie, "");
        EXPECT_EQ (contenuDuDossier (dossier), avant);
    }
}

// The summary covers the whole file however long the render takes: the processor's feed thread,
// which empties the same accumulators every 300 ms, must not run offline. Eight seconds of loud
// sibilant noise reach the full Range, then a minute of silence.
TEST_F (Rendu, LeResumeCouvreToutLeFichier)
{
    constexpr double fe = 48000.0;
    Audio audio;
    audio.canaux.push_back (signaux::bruitBande (4000.0, 12000.0, fe, (int)(8 * fe), 0.3f));
    audio.canaux[0].resize ((size_t)(68 * fe), 0.0f);
    ASSERT_TRUE (ecrireAudio (dossier / "long.wav", audio));

    const auto e = lancer ({"long.wav", "sortie.wav"});

    ASSERT_EQ (e.code, 0) << e.erreurs;
    const std::regex forme ("Velouta : 68,0 s traitées, réduction max (\\d+,\\d) dB, moyenne "
                            "(\\d+,\\d) dB → sortie\\.wav\n");
    std::smatch m;
    ASSERT_TRUE (std::regex_match (e.sortie, m, forme)) << e.sortie;
    EXPECT_EQ (m[1].str(), "8,0");
    // Range for 8 s out of 68, less the attack and plus the release.
    EXPECT_NEAR (virgule (m[2].str()), 8.0 * 8.0 / 68.0, 0.15);
}

// The bar is for a person at a terminal waiting on a long file; pipes and short files get none.
TEST_F (Rendu, BarreDeProgressionSurTerminalPourLesFichiersLongs)
{
    if (!fs::exists ("/usr/bin/script"))
        GTEST_SKIP() << "script (bsdutils) absent : pas de pseudo-terminal";
    Audio longue;
    longue.canaux.assign (1, std::vector<float> ((size_t)(31 * 48000), 0.0f));
    Audio courte;
    courte.canaux.assign (1, std::vector<float> ((size_t)(29 * 48000), 0.0f));
    ASSERT_TRUE (ecrireAudio (dossier / "longue.wav", longue));
    ASSERT_TRUE (ecrireAudio (dossier / "courte.wav", courte));

    const auto surTerminal = lancer ({"longue.wav", "sortie.wav"}, true);
    ASSERT_EQ (surTerminal.code, 0) << surTerminal.sortie;
    EXPECT_NE (surTerminal.sortie.find ("100 %"), std::string::npos) << surTerminal.sortie;
    EXPECT_NE (surTerminal.sortie.find ("Velouta : "), std::string::npos);

    const auto sansTerminal = lancer ({"longue.wav", "sortie.wav"});
    ASSERT_EQ (sansTerminal.code, 0);
    EXPECT_EQ (sansTerminal.erreurs, "");

    const auto courteSurTerminal = lancer ({"courte.wav", "sortie.wav"}, true);
    ASSERT_EQ (courteSurTerminal.code, 0);
    EXPECT_EQ (courteSurTerminal.sortie.find ('%'), std::string::npos) << courteSurTerminal.sortie;
}

// The version is the project's, as CMake declares it, and nothing else is printed.
TEST_F (Rendu, VersionDuProjet)
{
    const auto e = lancer ({"--version"});
    EXPECT_EQ (e.code, 0);
    EXPECT_EQ (e.sortie, std::string ("velouta-render ") + VELOUTA_VERSION_PROJET + "\n");
    EXPECT_EQ (e.erreurs, "");
}

struct CasPlage
{
    const char* nom;
    std::vector<std::string> options;
    const char* avertissements; // the error stream, whole
    // The same settings at the values used, which must render the same bytes; empty when the
    // values given are used as they are.
    std::vector<std::string> bornes;
};

class RenduHorsPlage : public Rendu, public ::testing::WithParamInterface<CasPlage>
{
};

// A value beyond its range is clamped as the parameter clamps a host's automation, and the user
// is told once which value was used; the render is exactly that value's render, and the bound
// itself, being in range, draws no word.
TEST_P (RenduHorsPlage, UnAvertissementParValeurRameneeEtLeRenduDeLaBorne)
{
    const auto& cas = GetParam();
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (2, 48000.0, 0.3)));

    std::vector<std::string> arguments {"voix.wav", "sortie.wav"};
    arguments.insert (arguments.end(), cas.options.begin(), cas.options.end());
    const auto e = lancer (arguments);
    ASSERT_EQ (e.code, 0) << e.erreurs;
    EXPECT_EQ (e.erreurs, cas.avertissements);
    EXPECT_TRUE (e.sortie.starts_with ("Velouta : ")) << e.sortie;
    if (cas.bornes.empty())
        return;

    std::vector<std::string> aLaBorne {"voix.wav", "borne.wav"};
    aLaBorne.insert (aLaBorne.end(), cas.bornes.begin(), cas.bornes.end());
    const auto b = lancer (aLaBorne);
    ASSERT_EQ (b.code, 0) << b.erreurs;
    EXPECT_EQ (b.erreurs, "");
    EXPECT_TRUE (lireOctets (dossier / "sortie.wav") == lireOctets (dossier / "borne.wav"));
}

INSTANTIATE_TEST_SUITE_P (
    Rendu,
    RenduHorsPlage,
    ::testing::Values (
        CasPlage {"seuilSousLeMinimum",
                  {"--threshold", "-80"},
                  "Attention : --threshold -80 est hors de sa plage (−50 à 0 dB) : −50 dB est "
                  "utilisé.\n",
                  {"--threshold", "-50"}},
        CasPlage {"frequenceAuDessusDuMaximum",
                  {"--frequency=20000"},
                  "Attention : --frequency 20000 est hors de sa plage (2000 à 12000 Hz) : 12000 "
                  "Hz est utilisé.\n",
                  {"--frequency", "12000"}},
        CasPlage {"sortieSigneePlus",
                  {"--output", "13", "--range", "0"},
                  "Attention : --output 13 est hors de sa plage (−12 à +12 dB) : +12 dB est "
                  "utilisé.\n",
                  {"--output", "12", "--range", "0"}},
        CasPlage {"plageAVirgule",
                  {"--range", "20,5", "--threshold", "-50"},
                  "Attention : --range 20,5 est hors de sa plage (0 à 20 dB) : 20 dB est "
                  "utilisé.\n",
                  {"--range", "20", "--threshold", "-50"}},
        // Two values out of range, one line each in their order; the one in range between them
        // says nothing.
        CasPlage {"deuxValeurs",
                  {"--mix", "-1", "--range", "12", "--threshold", "5"},
                  "Attention : --mix -1 est hors de sa plage (0 à 100 %) : 0 % est utilisé.\n"
                  "Attention : --threshold 5 est hors de sa plage (−50 à 0 dB) : 0 dB est "
                  "utilisé.\n",
                  {"--mix", "0", "--range", "12", "--threshold", "0"}},
        // Rounded onto the step, not clamped: a setting the range holds.
        CasPlage {"arrondiDansLaPlage", {"--threshold", "-49.96", "--output", "+12"}, "", {}}),
    [] (const auto& essai) { return std::string (essai.param.nom); });

// A run of several files reads its options once: one warning, however many files.
TEST_F (Rendu, HorsPlageSignaleUneFoisPourUnLot)
{
    ASSERT_TRUE (ecrireAudio (dossier / "a.wav", bruitDeTest (1, 48000.0, 0.2)));
    ASSERT_TRUE (ecrireAudio (dossier / "b.wav", bruitDeTest (2, 44100.0, 0.2)));

    const auto e = lancer ({"a.wav", "b.wav", "--dossier", "douces", "--mix", "150"});

    ASSERT_EQ (e.code, 0) << e.erreurs;
    EXPECT_EQ (e.erreurs,
               "Attention : --mix 150 est hors de sa plage (0 à 100 %) : 100 % est utilisé.\n");
}

struct CasSilencieux
{
    const char* nom;
    std::vector<std::string> arguments; // --quiet is added
    int code;
    const char* erreur; // a piece of the one error message, or nullptr for a silent run
    bool terminal = false;
};

class RenduSilencieux : public Rendu, public ::testing::WithParamInterface<CasSilencieux>
{
};

// --quiet leaves the errors alone on the streams: every line a run prints for a person (summary,
// Auto's proposal, warnings, progress bar) is gone, a failure still says why and exits as it
// would have.
TEST_P (RenduSilencieux, SeulesLesErreursParlent)
{
    const auto& cas = GetParam();
    if (cas.terminal && !fs::exists ("/usr/bin/script"))
        GTEST_SKIP() << "script (bsdutils) absent : pas de pseudo-terminal";
    // Only the files the case names are made.
    const auto nomme = [&cas] (const std::string& fichier) {
        return std::find (cas.arguments.begin(), cas.arguments.end(), fichier) !=
               cas.arguments.end();
    };
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (1, 48000.0, 0.2)));
    if (nomme ("demo.wav"))
        fs::copy_file (VELOUTA_VOIX_DEMO, dossier / "demo.wav");
    if (nomme ("longue.wav")) // long enough to earn a progress bar on a terminal
    {
        Audio longue;
        longue.canaux.assign (1, std::vector<float> ((size_t)(31 * 48000), 0.0f));
        ASSERT_TRUE (ecrireAudio (dossier / "longue.wav", longue));
    }
    if (nomme ("coupe.wav")) // its header promises more than the file holds
    {
        auto coupe = lireOctets (dossier / "voix.wav");
        coupe.resize (coupe.size() / 2 + 1);
        ecrireOctets (dossier / "coupe.wav", coupe);
    }

    auto arguments = cas.arguments;
    arguments.push_back ("--quiet");
    const auto e = lancer (arguments, cas.terminal);

    EXPECT_EQ (e.code, cas.code) << e.erreurs;
    EXPECT_EQ (e.sortie, "");
    if (cas.erreur == nullptr)
        EXPECT_EQ (e.erreurs, "");
    else
    {
        EXPECT_TRUE (e.erreurs.starts_with ("Erreur : ")) << e.erreurs;
        EXPECT_NE (e.erreurs.find (cas.erreur), std::string::npos) << e.erreurs;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Rendu,
    RenduSilencieux,
    ::testing::Values (
        CasSilencieux {"rendu", {"voix.wav", "sortie.wav"}, 0, nullptr},
        CasSilencieux {
            "valeurHorsPlage", {"voix.wav", "sortie.wav", "--threshold", "-80"}, 0, nullptr},
        CasSilencieux {"fichierCoupe", {"coupe.wav", "sortie.wav"}, 0, nullptr},
        CasSilencieux {"auto", {"demo.wav", "sortie.wav", "--auto"}, 0, nullptr},
        CasSilencieux {"lot", {"voix.wav", "demo.wav", "--dossier", "douces"}, 0, nullptr},
        CasSilencieux {"barreSurTerminal", {"longue.wav", "sortie.wav"}, 0, nullptr, true},
        CasSilencieux {"entreeAbsente", {"absent.wav", "sortie.wav"}, 1, "introuvable"},
        CasSilencieux {"lotAvecUneEntreeAbsente",
                       {"voix.wav", "absent.wav", "--dossier", "douces"},
                       1,
                       "introuvable"},
        CasSilencieux {
            "usage", {"voix.wav", "sortie.wav", "--range", "6dB"}, 2, "n'est pas un nombre"}),
    [] (const auto& essai) { return std::string (essai.param.nom); });

// What a script asked for on the standard output is still written there with --quiet, byte for
// byte as without it; only the lines for a person, which it sent to the error stream, are gone.
TEST_F (Rendu, SilencieuxGardeLaSortieStandardDemandee)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (2, 48000.0, 0.2)));
    for (const auto* option : {"--state-out", "--json"})
    {
        SCOPED_TRACE (option);
        const auto parlant = lancer ({"voix.wav", "sortie.wav", option, "-"});
        const auto muet = lancer ({"voix.wav", "sortie.wav", option, "-", "--quiet"});
        ASSERT_EQ (parlant.code, 0) << parlant.erreurs;
        ASSERT_EQ (muet.code, 0) << muet.erreurs;
        EXPECT_TRUE (parlant.erreurs.starts_with ("Velouta : ")) << parlant.erreurs;
        EXPECT_EQ (muet.erreurs, "");
        EXPECT_FALSE (muet.sortie.empty());
        EXPECT_TRUE (muet.sortie == parlant.sortie);
    }
}

} // namespace
