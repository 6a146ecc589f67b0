// The renderer's picture of one file: where the reduction shows, from a real processor's
// histories and from hand-made ones, and how the picture reaches the disk.

#include "AidesRendu.h"
#include "Signaux.h"
#include "engine/Moteur.h"
#include "processor/PluginProcessor.h"
#include "tools/Image.h"
#include "tools/Rendu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double frequenceEchantillonnage = 48000.0;
constexpr int bloc = 512;

// Runs a mono signal through a processor set up as the renderer sets it up, and gathers every
// history step it completes, block after block, as the renderer does.
velouta::Releve releveDe (const std::vector<float>& signal)
{
    VeloutaProcessor p;
    p.passerHorsLigne();
    juce::AudioProcessor::BusesLayout disposition;
    disposition.inputBuses.add (juce::AudioChannelSet::mono());
    disposition.outputBuses.add (juce::AudioChannelSet::mono());
    p.setBusesLayout (disposition);
    p.setNonRealtime (true);
    p.prepareToPlay (frequenceEchantillonnage, bloc);

    velouta::Releve r;
    juce::MidiBuffer midi;
    int lus = 0;
    for (size_t debut = 0; debut < signal.size(); debut += bloc)
    {
        const int n = (int)std::min<size_t> (bloc, signal.size() - debut);
        juce::AudioBuffer<float> tampon (1, n);
        tampon.copyFrom (0, 0, signal.data() + debut, n);
        p.processBlock (tampon, midi);
        for (const int fin = p.mesures().positionHistorique(); lus < fin; ++lus)
        {
            const auto pas = p.mesures().pas (lus);
            r.entree.push_back (pas.entree);
            r.ecart.push_back (pas.ecart);
            r.reduction.push_back (pas.reduction);
        }
    }
    return r;
}

// A quiet voiced body with bursts of hiss above 6 kHz, 150 ms each, starting at `sifflantes`.
std::vector<float> voixAvecSifflantes (double dureeTotale, const std::vector<double>& sifflantes)
{
    const int n = (int)(dureeTotale * frequenceEchantillonnage);
    auto voix = signaux::sinus (180.0, frequenceEchantillonnage, n, 0.03f);
    const auto corps = signaux::bruitBande (100.0, 2000.0, frequenceEchantillonnage, n, 0.01f, 7);
    const int longueur = (int)(0.15 * frequenceEchantillonnage);
    const auto souffle =
        signaux::bruitBande (6500.0, 12000.0, frequenceEchantillonnage, longueur, 0.05f, 8);
    // Faded in: a voice starting at full level on the first sample is itself a click.
    const int fondu = (int)(0.1 * frequenceEchantillonnage);
    for (int i = 0; i < n; ++i)
        voix[(size_t)i] =
            (voix[(size_t)i] + corps[(size_t)i]) * std::min (1.0f, (float)i / (float)fondu);
    for (const double t : sifflantes)
        for (int i = 0; i < longueur; ++i)
            voix[(size_t)((int)(t * frequenceEchantillonnage) + i)] += souffle[(size_t)i];
    return voix;
}

// How many pixels of one column of the reduction lane carry the reduction's colour.
int pixelsDeReduction (const juce::Image& image, int x)
{
    const auto zone = velouta::zoneReduction();
    int n = 0;
    for (int y = zone.getY(); y < zone.getBottom(); ++y)
        n += image.getPixelAt (x, y).getARGB() == velouta::couleurReduction().getARGB() ? 1 : 0;
    return n;
}

// The columns from the one holding t0 to the one holding t1, both included.
std::vector<int> colonnesEntre (double t0, double t1, double dureeTotale)
{
    std::vector<int> x;
    for (int c = velouta::colonneDuTemps (t0, dureeTotale);
         c <= velouta::colonneDuTemps (t1, dureeTotale);
         ++c)
        x.push_back (c);
    return x;
}

int colonnesMarquees (const juce::Image& image, const std::vector<int>& colonnes)
{
    return (int)std::count_if (
        colonnes.begin(), colonnes.end(), [&] (int x) { return pixelsDeReduction (image, x) > 0; });
}
} // namespace

TEST (Image, LaReductionSeVoitAuxSifflantesEtNullePartAilleurs)
{
    const std::vector<double> sifflantes {1.0, 2.5, 4.0};
    const auto releve = releveDe (voixAvecSifflantes (5.0, sifflantes));
    const auto image = velouta::dessinerImage (releve, {});
    ASSERT_EQ (image.getWidth(), velouta::largeurImage);
    ASSERT_EQ (image.getHeight(), velouta::hauteurImage);
    const double d = velouta::duree (releve);

    for (const double t : sifflantes)
    {
        // The 150 ms burst itself, give or take one 10 ms step on either side.
        const auto pendant = colonnesEntre (t + 0.01, t + 0.14, d);
        EXPECT_EQ (colonnesMarquees (image, pendant), (int)pendant.size()) << t << " s";
    }
    // The release is short: 250 ms after a burst the picture is clear again.
    for (const auto& [debut, fin] :
         std::vector<std::pair<double, double>> {{0.0, 0.95}, {1.4, 2.45}, {2.9, 3.95}, {4.4, d}})
        EXPECT_EQ (colonnesMarquees (image, colonnesEntre (debut, fin, d)), 0)
            << debut << " s .. " << fin << " s";
}

TEST (Image, UnFichierMuetNeMontreAucuneReduction)
{
    const auto muet =
        releveDe (std::vector<float> ((size_t)(3.0 * frequenceEchantillonnage), 0.0f));
    ASSERT_FALSE (muet.reduction.empty());
    for (const auto& releve : {muet, velouta::Releve {}})
    {
        const auto image = velouta::dessinerImage (releve, {});
        const auto zone = velouta::zoneReduction();
        std::vector<int> toutes;
        for (int x = zone.getX(); x < zone.getRight(); ++x)
            toutes.push_back (x);
        EXPECT_EQ (colonnesMarquees (image, toutes), 0) << releve.reduction.size() << " pas";
    }
}

// A file of silence but for one step of reduction.
velouta::Releve unSeulPas (double dureeTotale, double instant, float reduction)
{
    velouta::Releve r;
    const auto n = (size_t)std::llround (dureeTotale / r.pas);
    r.entree.assign (n, 0.0f);
    r.ecart.assign (n, -100.0f);
    r.reduction.assign (n, 0.0f);
    r.reduction[(size_t)(instant / r.pas)] = reduction;
    return r;
}

TEST (Image, UnSeulPasDeReductionTombeDansSaColonne)
{
    struct Cas
    {
        double duree, instant;
    };
    // An hour packs some 245 steps into a column, half a second spreads one over 29.
    const Cas cas[] = {{3600.0, 1234.56}, {3600.0, 0.0}, {0.5, 0.25}, {60.0, 59.99}, {17.3, 8.0}};
    for (const auto& c : cas)
    {
        const auto releve = unSeulPas (c.duree, c.instant, 0.5f);
        const auto image = velouta::dessinerImage (releve, {});
        const double d = velouta::duree (releve);
        const double debut = std::floor (c.instant / releve.pas) * releve.pas;
        const int x0 = velouta::colonneDuTemps (debut, d);
        const int x1 = velouta::colonneDuTemps (debut + releve.pas, d);
        EXPECT_GT (pixelsDeReduction (image, x0), 0) << c.duree << " s, " << c.instant << " s";
        int ailleurs = 0;
        for (int x = velouta::zoneReduction().getX(); x < velouta::zoneReduction().getRight(); ++x)
            ailleurs += (x < x0 || x > x1) && pixelsDeReduction (image, x) > 0 ? 1 : 0;
        EXPECT_EQ (ailleurs, 0) << c.duree << " s, " << c.instant << " s";
    }
}

TEST (Image, LaProfondeurSuitLaReductionJusquAuBasDeLaBande)
{
    const auto zone = velouta::zoneReduction();
    const float reductions[] = {0.5f, 2.0f, 8.0f, 19.0f, 20.0f, 45.0f};
    std::vector<int> profondeurs;
    for (const float r : reductions)
    {
        const auto image = velouta::dessinerImage (unSeulPas (10.0, 5.0, r), {});
        const int x = velouta::colonneDuTemps (5.0, 10.0);
        profondeurs.push_back (pixelsDeReduction (image, x));
        // Never past the lane's bottom edge, into the time axis.
        EXPECT_NE (image.getPixelAt (x, zone.getBottom()).getARGB(),
                   velouta::couleurReduction().getARGB())
            << r << " dB";
    }
    EXPECT_GT (profondeurs.front(), 0);
    for (size_t i = 1; i < profondeurs.size(); ++i)
        EXPECT_GE (profondeurs[i], profondeurs[i - 1]) << reductions[i] << " dB";
    EXPECT_LT (profondeurs[3], zone.getHeight());
    // The plug-in's widest range fills the lane; nothing goes further.
    EXPECT_EQ (profondeurs[4], zone.getHeight());
    EXPECT_EQ (profondeurs[5], zone.getHeight());
}

namespace
{
struct Dossier
{
    juce::TemporaryFile temporaire;
    juce::File dossier = temporaire.getFile();

    Dossier() { dossier.createDirectory(); }
    ~Dossier() { dossier.deleteRecursively(); }

    juce::StringArray contenu() const
    {
        juce::StringArray noms;
        for (const auto& f : dossier.findChildFiles (juce::File::findFilesAndDirectories, false))
            noms.add (f.getFileName());
        noms.sort (false);
        return noms;
    }
};
} // namespace

TEST (ImageFichier, LePngSeRelitALaBonneTailleEtRemplaceLAncien)
{
    Dossier d;
    const auto png = d.dossier.getChildFile ("rendu.png");
    ASSERT_TRUE (png.replaceWithText ("ancien contenu"));
    const auto image = velouta::dessinerImage (unSeulPas (5.0, 2.0, 6.0f), {});
    std::string erreur;
    ASSERT_TRUE (velouta::ecrireImage (image, png, erreur)) << erreur;

    const auto relue = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (relue.isValid());
    EXPECT_EQ (relue.getWidth(), velouta::largeurImage);
    EXPECT_EQ (relue.getHeight(), velouta::hauteurImage);
    const int x = velouta::colonneDuTemps (2.0, 5.0);
    EXPECT_EQ (relue.getPixelAt (x, velouta::zoneReduction().getY()).getARGB(),
               velouta::couleurReduction().getARGB());
    EXPECT_EQ (d.contenu(), juce::StringArray ("rendu.png"));
}

TEST (ImageFichier, UnCheminImpossibleEchoueSansRienLaisser)
{
    Dossier d;
    // An empty folder, which a plain move onto it would replace.
    d.dossier.getChildFile ("dossier.png").createDirectory();
    const auto avant = d.contenu();
    const auto image = velouta::dessinerImage (unSeulPas (1.0, 0.5, 6.0f), {});
    for (const auto& png : {d.dossier.getChildFile ("absent").getChildFile ("rendu.png"),
                            d.dossier.getChildFile ("dossier.png")})
    {
        std::string erreur;
        EXPECT_FALSE (velouta::ecrireImage (image, png, erreur)) << png.getFullPathName();
        EXPECT_NE (erreur.find (png.getFileName().toStdString()), std::string::npos) << erreur;
        EXPECT_EQ (d.contenu(), avant) << png.getFullPathName();
    }
    EXPECT_TRUE (d.dossier.getChildFile ("dossier.png").isDirectory());
}

// The renderer reads the processor's history between blocks, and the history keeps only its last
// steps: at a low rate one long block completes more of them than it holds. Whatever the rate and
// block size, the picture must get every step, the very ones short blocks give, and the sound
// must not depend on the cut.
TEST (ImageFichier, LeRenduReleveChaquePasQuelsQueSoientLaFrequenceEtLeBloc)
{
    struct Cas
    {
        double fe;
        int bloc, echantillons;
    };
    const Cas cas[] = {{4000.0, 65536, 160000}, {1000.0, 30000, 40000}, {1.0, 65536, 70000}};
    for (const auto& c : cas)
    {
        SCOPED_TRACE (testing::Message() << c.fe << " Hz, blocs de " << c.bloc);
        Dossier d;
        aidesRendu::Audio prise;
        prise.fe = c.fe;
        prise.canaux.push_back (signaux::bruit (c.echantillons, 0.3f, 5));
        const auto chemin = [&d] (const char* nom)
        { return d.dossier.getChildFile (nom).getFullPathName().toStdString(); };
        ASSERT_TRUE (aidesRendu::ecrireAudio (chemin ("prise.wav"), prise));

        velouta::Options o;
        o.entree = chemin ("prise.wav");
        o.releve = true;
        o.bloc = 512;
        o.sortie = chemin ("courts.wav");
        const auto courts = velouta::rendre (o);
        o.bloc = c.bloc;
        o.sortie = chemin ("longs.wav");
        const auto longs = velouta::rendre (o);
        ASSERT_EQ (courts.code, 0) << courts.erreur;
        ASSERT_EQ (longs.code, 0) << longs.erreur;

        // Every 10 ms step (one sample at least) the input and the look-ahead's tail complete.
        const auto parPas = std::max (1L, std::lround (c.fe / 100.0));
        const auto pas = (size_t)((c.echantillons + velouta::latencePour (c.fe)) / parPas);
        EXPECT_EQ (courts.releve.reduction.size(), pas);
        EXPECT_EQ (longs.releve.reduction.size(), pas);
        EXPECT_EQ (longs.releve.entree, courts.releve.entree);
        EXPECT_EQ (longs.releve.ecart, courts.releve.ecart);
        EXPECT_EQ (longs.releve.reduction, courts.releve.reduction);
        EXPECT_EQ (aidesRendu::lireOctets (o.sortie),
                   aidesRendu::lireOctets (chemin ("courts.wav")));
    }
}

// The renderer draws the pictures of a folder's files from parallel workers, each caption with
// characters of its own that the shared fonts load on first use.
TEST (Image, DesDessinsSimultanesDonnentCeQueDonneUnDessinSeul)
{
    const auto releve = unSeulPas (30.0, 12.0, 6.0f);
    // Cyrillic, Greek, Armenian, Georgian: glyphs no other test draws.
    const juce::juce_wchar debuts[] = {0x0410, 0x0391, 0x0531, 0x10a0};
    std::vector<velouta::Legende> legendes;
    for (const auto debut : debuts)
    {
        juce::String texte;
        for (juce::juce_wchar c = debut; c < debut + 38; ++c)
            texte += juce::String::charToString (c);
        legendes.push_back ({-20.0f, texte.toStdString(), texte.toStdString()});
    }
    std::vector<juce::Image> ensemble (legendes.size());
    {
        std::vector<std::thread> fils;
        for (size_t i = 0; i < legendes.size(); ++i)
            fils.emplace_back ([&, i]
                               { ensemble[i] = velouta::dessinerImage (releve, legendes[i]); });
        for (auto& f : fils)
            f.join();
    }
    for (size_t i = 0; i < legendes.size(); ++i)
    {
        const auto seule = velouta::dessinerImage (releve, legendes[i]);
        const juce::Image::BitmapData a (ensemble[i], juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (seule, juce::Image::BitmapData::readOnly);
        int differents = 0;
        for (int y = 0; y < velouta::hauteurImage; ++y)
            differents += std::memcmp (a.getLinePointer (y),
                                       b.getLinePointer (y),
                                       (size_t)(a.width * a.pixelStride)) != 0
                              ? 1
                              : 0;
        EXPECT_EQ (differents, 0) << "légende " << i;
    }
}
