// The renderer on damaged or unusual inputs, crafted from a small real render the way a user
// found them: a FLAC with garbage after its header, cut short or with a flipped byte, a WAV or
// AIFF whose header claims more than the file holds, a pipe or a device given as a file.

#include "AidesRendu.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
using namespace aidesRendu;

// Where the audio frames of a FLAC file start: after "fLaC" and the metadata blocks, each a
// four-byte header (last-block flag, type, 24-bit length) and its body.
size_t debutDesTrames (const std::string& flac)
{
    size_t p = 4;
    for (;;)
    {
        const auto octet = [&] (size_t k) { return (size_t)(unsigned char)flac.at (p + k); };
        const size_t longueur = (octet (1) << 16) | (octet (2) << 8) | octet (3);
        const bool dernier = (octet (0) & 0x80) != 0;
        p += 4 + longueur;
        if (dernier)
            return p;
    }
}

// STREAMINFO is the first block; its MD5 signature takes its last 16 bytes, 18 bytes in.
constexpr size_t positionEmpreinte = 4 + 4 + 18;

struct CasFlac
{
    const char* nom;
    std::function<void (std::string&)> abimer;
    double debutPanne; // the failure's time, as a part of the file's length; -1 for none
    double finPanne;
    const char* motif; // what the message says beyond the file's name
};

class RenduFlacEndommage : public Rendu, public ::testing::WithParamInterface<CasFlac>
{
};

// A FLAC carries its own checks: any of them failing means the sound cannot be trusted, and the
// file is refused with the time where decoding stopped instead of being rendered with silence in
// place of what was lost.
TEST_P (RenduFlacEndommage, RefuseAvecLeMomentDeLaPanne)
{
    const auto& cas = GetParam();
    const auto source = bruitDeTest (2, 48000.0, 1.0);
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", source));
    ASSERT_EQ (lancer ({"voix.wav", "rendu.flac"}).code, 0);
    auto octets = lireOctets (dossier / "rendu.flac");
    fs::remove (dossier / "voix.wav");
    fs::remove (dossier / "rendu.flac");
    cas.abimer (octets);
    const std::string nom = std::string (cas.nom) + ".flac";
    ecrireOctets (dossier / nom, octets);
    const auto avant = contenuDuDossier (dossier);

    const auto e = lancer ({nom, "sortie.wav"});

    EXPECT_EQ (e.code, 1) << e.sortie;
    EXPECT_TRUE (e.erreurs.starts_with ("Erreur : « " + nom + " » est endommagé : ")) << e.erreurs;
    EXPECT_NE (e.erreurs.find (cas.motif), std::string::npos) << e.erreurs;
    EXPECT_EQ (e.sortie, "");
    EXPECT_EQ (contenuDuDossier (dossier), avant);
    if (cas.debutPanne < 0.0)
        return;
    std::smatch m;
    ASSERT_TRUE (std::regex_search (e.erreurs, m, std::regex ("à (\\d+,\\d) s"))) << e.erreurs;
    const double duree = (double)source.longueur() / source.fe;
    EXPECT_GE (virgule (m[1].str()), cas.debutPanne * duree - 0.05) << e.erreurs;
    EXPECT_LE (virgule (m[1].str()), cas.finPanne * duree + 0.05) << e.erreurs;
}

INSTANTIATE_TEST_SUITE_P (
    Rendu,
    RenduFlacEndommage,
    ::testing::Values (CasFlac {"dechetsApresLEnTete",
                                [] (std::string& o)
                                {
                                    juce::Random aleatoire (5);
                                    for (size_t k = debutDesTrames (o); k < o.size(); ++k)
                                        o[k] = (char)aleatoire.nextInt (256);
                                },
                                0.0,
                                0.0,
                                "décodage impossible"},
                       // Noise compresses evenly: the cut falls near the middle of the sound,
                       // inside a frame or between two (at the next frame's sync code).
                       CasFlac {"coupeEnDeux",
                                [] (std::string& o) { o.resize (o.size() / 2); },
                                0.3,
                                0.6,
                                "décodage impossible"},
                       CasFlac {"coupeEntreDeuxTrames",
                                [] (std::string& o)
                                { o.resize (o.find ("\xff\xf8", o.size() / 2)); },
                                0.3,
                                0.6,
                                "le son s'arrête"},
                       CasFlac {"octetRetourne",
                                [] (std::string& o)
                                {
                                    const auto debut = debutDesTrames (o);
                                    o[debut + (o.size() - debut) * 3 / 4] ^= (char)0x5a;
                                },
                                0.6,
                                0.85,
                                "décodage impossible"},
                       // Every frame intact, the signature of the whole wrong.
                       CasFlac {"empreinteFausse",
                                [] (std::string& o) { o[positionEmpreinte] ^= (char)0x01; },
                                -1.0,
                                -1.0,
                                "MD5"}),
    [] (const auto& essai) { return std::string (essai.param.nom); });

// In a batch the damaged take fails alone: the others are rendered and the run says one failed.
TEST_F (Rendu, FlacEndommageDansUnLot)
{
    ASSERT_TRUE (ecrireAudio (dossier / "a.wav", bruitDeTest (2, 48000.0, 1.0)));
    ASSERT_TRUE (ecrireAudio (dossier / "b.flac", bruitDeTest (1, 44100.0, 1.0)));
    ASSERT_EQ (lancer ({"a.wav", "c.flac"}).code, 0);
    auto octets = lireOctets (dossier / "c.flac");
    octets.resize (octets.size() / 2);
    ecrireOctets (dossier / "c.flac", octets);

    const auto e = lancer ({"a.wav", "b.flac", "c.flac", "--dossier", "doux"});

    EXPECT_EQ (e.code, 1);
    EXPECT_EQ (contenuDuDossier (dossier / "doux"),
               (std::set<std::string> {"a-velouta.wav", "b-velouta.flac"}));
    EXPECT_NE (e.erreurs.find ("Erreur : « c.flac » est endommagé : "), std::string::npos)
        << e.erreurs;
    EXPECT_NE (e.erreurs.find ("2 fichier(s) sur 3 rendu(s), 1 en échec"), std::string::npos)
        << e.erreurs;
}

// Where the samples of a WAV or AIFF start: after the data chunk's header ("data", its size) or
// after the sound chunk's header and its offset and block size ("SSND", size, offset, block).
size_t debutDesDonnees (const std::string& octets)
{
    const auto data = octets.find ("data");
    if (data != std::string::npos)
        return data + 8;
    return octets.find ("SSND") + 16;
}

struct CasEnTete
{
    const char* nom;
    const char* fichier;
    std::function<void (std::string&)> abimer;
};

class RenduEnTeteTropGenereux : public Rendu, public ::testing::WithParamInterface<CasEnTete>
{
};

// A header that claims more samples than the file holds: the render covers exactly the samples
// there, as a file holding only those would render, and says what was missing.
TEST_P (RenduEnTeteTropGenereux, RenduDesSeulsEchantillonsPresents)
{
    const auto& cas = GetParam();
    const auto extension = fs::path (cas.fichier).extension().string();
    ASSERT_TRUE (ecrireAudio (dossier / cas.fichier, bruitDeTest (2, 48000.0, 0.5)));
    const auto entier = lireAudio (dossier / cas.fichier);
    auto octets = lireOctets (dossier / cas.fichier);
    const auto debut = debutDesDonnees (octets);
    cas.abimer (octets);
    ecrireOctets (dossier / cas.fichier, octets);
    const size_t presents =
        std::min (entier.longueur(), (octets.size() - debut) / (entier.canaux.size() * 3));

    auto prefixe = entier;
    for (auto& c : prefixe.canaux)
        c.resize (presents);
    ASSERT_TRUE (ecrireAudio (dossier / ("prefixe" + extension), prefixe));
    ASSERT_EQ (lancer ({"prefixe" + extension, "attendu.wav"}).code, 0);

    const auto e = lancer ({cas.fichier, "sortie.wav"});

    ASSERT_EQ (e.code, 0) << e.erreurs;
    EXPECT_EQ (lireAudio (dossier / "sortie.wav").longueur(), presents);
    EXPECT_TRUE (lireOctets (dossier / "sortie.wav") == lireOctets (dossier / "attendu.wav"));
    EXPECT_TRUE (e.erreurs.starts_with (std::string ("Attention : « ") + cas.fichier + " »"))
        << e.erreurs;
    EXPECT_NE (e.erreurs.find (uneDecimale ((double)presents / entier.fe) + " s"),
               std::string::npos)
        << e.erreurs;
}

INSTANTIATE_TEST_SUITE_P (
    Rendu,
    RenduEnTeteTropGenereux,
    ::testing::Values (
        // Cut inside a frame, so a partial frame is left at the end.
        CasEnTete {"wavCoupe", "coupe.wav", [] (std::string& o) { o.resize (o.size() / 2 + 1); }},
        CasEnTete {"aiffCoupe", "coupe.aiff", [] (std::string& o) { o.resize (o.size() / 2 + 2); }},
        // The file whole, its data chunk's size doubled.
        CasEnTete {"wavTailleDoublee",
                   "double.wav",
                   [] (std::string& o)
                   {
                       const auto p = o.find ("data") + 4;
                       uint32_t taille = 0;
                       std::memcpy (&taille, o.data() + p, 4);
                       taille *= 2;
                       std::memcpy (o.data() + p, &taille, 4);
                   }}),
    [] (const auto& essai) { return std::string (essai.param.nom); });

// A pipe would block the render for ever and a device never ends: anything but a regular file
// is refused, as an input and as a state, before it is opened. A state file is a few hundred
// bytes: a huge one is refused before it is read.
TEST_F (Rendu, EntreesQuiNeSontPasDesFichiersOrdinaires)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (1, 48000.0, 0.2)));
    ASSERT_EQ (::mkfifo ((dossier / "tube.wav").c_str(), 0600), 0);
    ASSERT_EQ (::mkfifo ((dossier / "tube.etat").c_str(), 0600), 0);
    ASSERT_EQ (lancer ({"voix.wav", "x.wav", "--state-out", "bon.etat"}).code, 0);
    fs::remove (dossier / "x.wav");
    ecrireOctets (dossier / "gros.etat",
                  lireOctets (dossier / "bon.etat") + std::string (2 << 20, ' '));
    const auto avant = contenuDuDossier (dossier);
    // Before the check, the pipe hung and the device read until memory ran out. (No limit on
    // the address space: the sanitized builds reserve terabytes of it.)
    borne = "timeout -s KILL 10 ";

    const std::vector<std::pair<std::vector<std::string>, std::string>> cas {
        {{"tube.wav", "sortie.wav"},
         "Erreur : « tube.wav » n'est pas un fichier ordinaire (un tube, un périphérique ?) : "
         "donnez un fichier audio.\n"},
        {{"/dev/zero", "sortie.wav"},
         "Erreur : « /dev/zero » n'est pas un fichier ordinaire (un tube, un périphérique ?) : "
         "donnez un fichier audio.\n"},
        {{"voix.wav", "sortie.wav", "--state-in", "/dev/zero"},
         "Erreur : l'état « /dev/zero » n'est pas un fichier ordinaire.\n"},
        {{"voix.wav", "sortie.wav", "--state-in", "tube.etat"},
         "Erreur : l'état « tube.etat » n'est pas un fichier ordinaire.\n"},
        {{"voix.wav", "sortie.wav", "--state-in", "gros.etat"},
         "Erreur : « gros.etat » dépasse 1 Mio : ce n'est pas un état de Velouta.\n"},
    };
    for (const auto& [arguments, message] : cas)
    {
        SCOPED_TRACE (arguments[0] + " " + arguments.back());
        const auto e = lancer (arguments);
        EXPECT_EQ (e.code, 1);
        EXPECT_EQ (e.erreurs, message);
        EXPECT_EQ (contenuDuDossier (dossier), avant);
    }
}

} // namespace
