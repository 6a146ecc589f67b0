// The sibilance analysis and the threshold search: the frame and window arithmetic, the peak and
// band rules, the search's exits, the summary text, and whole runs on synthetic and real voices.

#include "Aides.h"
#include "Signaux.h"

#include "engine/Analyse.h"
#include "engine/Hann.h"
#include "talvero/autoreglage/Auto.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using velouta::AnalyseS;

constexpr double fe = 48000.0;

juce::AudioBuffer<float> tampon (const std::vector<std::vector<float>>& canaux)
{
    juce::AudioBuffer<float> b ((int)canaux.size(), canaux.empty() ? 0 : (int)canaux[0].size());
    for (int c = 0; c < (int)canaux.size(); ++c)
        b.copyFrom (c, 0, canaux[(size_t)c].data(), b.getNumSamples());
    return b;
}

// Semitones between two frequencies.
double demiTons (double a, double b)
{
    return 12.0 * std::log2 (a / b);
}

// A voice-like passage: a voiced tone (150 Hz and its first harmonics) that falls silent during
// each sibilant, a burst of noise one semitone wide around centre. Bursts of 90 ms start at the
// given sample positions.
std::vector<float> voix (double centre, int n, const std::vector<int>& debutsS, float rmsS = 0.08f)
{
    std::vector<float> x ((size_t)n, 0.0f);
    for (int h = 1; h <= 6; ++h)
    {
        const auto partiel = signaux::sinus (150.0 * h, fe, n, 0.25f / (float)h);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += partiel[i];
    }
    const int duree = (int)(0.09 * fe);
    const auto s = signaux::bruitBande (centre / std::pow (2.0, 1.0 / 24.0),
                                        centre * std::pow (2.0, 1.0 / 24.0),
                                        fe,
                                        duree,
                                        rmsS,
                                        (uint32_t)centre);
    for (int debut : debutsS)
        for (int i = 0; i < duree && debut + i < n; ++i)
            x[(size_t)(debut + i)] = s[(size_t)i];
    return x;
}

// Bursts spread over the passage, one every 0.3 s from 0.1 s on.
std::vector<int> rafales (int n)
{
    std::vector<int> d;
    for (int p = (int)(0.1 * fe); p + (int)(0.09 * fe) < n; p += (int)(0.3 * fe))
        d.push_back (p);
    return d;
}

TEST (Analyse, GrilleSelonLaFrequence)
{
    struct Cas
    {
        double fe;
        int fenetre, taille, k4, k60, k16, fin;
    };
    const Cas cas[] = {
        {48000.0, 14400, 1024, 86, 2, 341, 213},
        {44100.0, 13230, 1024, 93, 2, 371, 232},
        {96000.0, 28800, 2048, 86, 2, 341, 213},
        {192000.0, 57600, 4096, 86, 2, 341, 213},
        // Low rates: the bands are cut at half the FFT size.
        {22050.0, 6615, 512, 93, 2, 256, 232},
        {8000.0, 2400, 256, 128, 2, 128, 128},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.fe);
        const auto g = velouta::grille (c.fe);
        EXPECT_EQ (g.fenetre, c.fenetre);
        EXPECT_EQ (g.taille, c.taille);
        EXPECT_EQ (1 << g.ordre, c.taille);
        EXPECT_DOUBLE_EQ (g.largeurBin, c.fe / c.taille);
        EXPECT_EQ (g.k4, c.k4);
        EXPECT_EQ (g.k60, c.k60);
        EXPECT_EQ (g.k16, c.k16);
        EXPECT_EQ (g.finRecherche, c.fin);
    }
    const auto g = velouta::grille (fe);
    EXPECT_EQ (g.nbFenetres (288000), 21);
    EXPECT_EQ (g.nbFenetres (14399), 1);
    EXPECT_EQ (g.nbFenetres (0), 1);
}

// Half-overlapping periodic frames add up to a flat weight, which the summed spectrum relies on;
// the display's single symmetric frame starts and ends at zero and mirrors itself.
TEST (Analyse, FenetresDeHann)
{
    const auto periodique = velouta::fenetreHann<double> (512, velouta::FormeHann::periodique);
    ASSERT_EQ (periodique.size(), 512u);
    EXPECT_EQ (periodique[0], 0.0f);
    for (size_t i = 0; i < 256; ++i)
        EXPECT_NEAR (periodique[i] + periodique[i + 256], 1.0f, 1.0e-6f) << i;

    const auto symetrique = velouta::fenetreHann<float> (512, velouta::FormeHann::symetrique);
    ASSERT_EQ (symetrique.size(), 512u);
    EXPECT_EQ (symetrique[0], 0.0f);
    EXPECT_NEAR (symetrique[511], 0.0f, 1.0e-6f);
    for (size_t i = 0; i < 256; ++i)
        EXPECT_NEAR (symetrique[i], symetrique[511 - i], 1.0e-6f) << i;
}

TEST (Analyse, BandeDepuisLaCrete)
{
    const std::pair<double, double> cas[] = {{6000.0, 4620.0},
                                             {4000.0, 3500.0},
                                             {10000.0, 7690.0},
                                             {4687.5, 3610.0},
                                             {12000.0, 9000.0},
                                             {0.0, 3500.0}};
    for (const auto& [crete, bande] : cas)
        EXPECT_EQ (velouta::frequenceDepuisCrete (crete), bande) << crete;
}

TEST (Analyse, Centile)
{
    const std::vector<double> dix {3, 9, 1, 10, 5, 2, 8, 4, 7, 6}; // 1 to 10, unsorted
    const std::vector<bool> tous (10, true);
    std::vector<bool> troisEtSept (10, false);
    troisEtSept[0] = troisEtSept[8] = true;
    struct Cas
    {
        const char* nom;
        std::vector<double> valeurs;
        std::vector<bool> drapeaux;
        double p, attendu;
    };
    const Cas cas[] = {
        {"tous", dix, tous, 0.9, 9.0},
        {"deux drapeaux", dix, troisEtSept, 0.9, 7.0},
        {"mediane", dix, tous, 0.5, 5.0},
        {"p nul", dix, tous, 0.0, 1.0},
        {"p au-dela de 1", dix, tous, 1.5, 10.0},
        {"une valeur", {4.5}, {true}, 0.9, 4.5},
        {"aucun drapeau", dix, std::vector<bool> (10, false), 0.9, 0.0},
        {"vide", {}, {}, 0.9, 0.0},
        {"drapeaux plus courts", dix, {true, true, true}, 0.9, 9.0},
        {"NaN ignore", {2.0, std::nan (""), 1.0}, {true, true, true}, 0.9, 2.0},
    };
    for (const auto& c : cas)
        EXPECT_EQ (velouta::centile (c.valeurs, c.drapeaux, c.p), c.attendu) << c.nom;
}

// Only the windows that hold the centre of a sibilant frame are marked.
TEST (Analyse, FenetresDesTramesSibilantes)
{
    const int W = 14400;
    const int n = 10 * W;
    const auto x = voix (6000.0, n, {2 * W + 3000, 5 * W + 5000, 5 * W + 9000});
    const auto a = velouta::analyserS (tampon ({x}), fe);
    ASSERT_EQ (a.fenetres.size(), 11u);
    for (int w = 0; w < 11; ++w)
        EXPECT_EQ (a.fenetres[(size_t)w], w == 2 || w == 5) << w;
    EXPECT_GT (a.nbTrames, 0);
}

TEST (Analyse, CreteDUnBruitDeBande)
{
    const int n = 3 * (int)fe;
    for (double centre : {4500.0, 6000.0, 7200.0, 8500.0, 9400.0})
    {
        SCOPED_TRACE (centre);
        const auto a = velouta::analyserS (tampon ({voix (centre, n, rafales (n))}), fe);
        EXPECT_GT (a.nbTrames, 0);
        EXPECT_LE (std::abs (demiTons (a.crete, centre)), 1.0) << a.crete;
        EXPECT_EQ (a.frequence, velouta::frequenceDepuisCrete (a.crete));
    }

    // Stereo is heard as the mean of the two channels: sibilants on one side only still count.
    const auto voyelle = voix (6000.0, n, {});
    auto sifflantes = voix (6000.0, n, rafales (n));
    for (size_t i = 0; i < sifflantes.size(); ++i)
        sifflantes[i] -= voyelle[i];
    EXPECT_EQ (velouta::analyserS (tampon ({voyelle}), fe).nbTrames, 0);
    const auto a = velouta::analyserS (tampon ({voyelle, sifflantes}), fe);
    EXPECT_GT (a.nbTrames, 0);
    EXPECT_LE (std::abs (demiTons (a.crete, 6000.0)), 1.0) << a.crete;
}

// Every way of hearing nothing gives the one failure, without values or summary.
TEST (Analyse, EchecsSansReglage)
{
    const int n = 3 * (int)fe;
    const auto sifflantes = voix (6000.0, n, rafales (n));
    auto tresBas = sifflantes;
    // -100 dBFS: seen by the spectrum, below what the engine's gain law acts on.
    for (auto& v : tresBas)
        v *= 1.0e-5f;
    struct Cas
    {
        const char* nom;
        juce::AudioBuffer<float> passage;
        double fe;
    };
    const Cas cas[] = {
        {"silence", tampon ({std::vector<float> ((size_t)n, 0.0f)}), fe},
        {"plus court qu'une trame", tampon ({signaux::bruit (1023, 0.3f)}), fe},
        {"fe nulle", tampon ({sifflantes}), 0.0},
        {"fe negative", tampon ({sifflantes}), -48000.0},
        {"sans canal", juce::AudioBuffer<float> (0, n), fe},
        {"voyelle seule", tampon ({voix (6000.0, n, {})}), fe},
        {"sifflantes trop faibles", tampon ({tresBas}), fe},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto r = velouta::calculerAuto (c.passage, c.fe);
        EXPECT_EQ (r.erreur,
                   juce::String::fromUTF8 (
                       "je n'ai pas entendu de « s » : lance un passage chanté ou parlé"));
        EXPECT_TRUE (r.valeurs.empty());
        EXPECT_TRUE (r.message.isEmpty());
    }

    // The quiet case fails in the search, not in the analysis.
    EXPECT_GT (velouta::analyserS (tampon ({tresBas}), fe).nbTrames, 0);
    // One frame is enough to analyse; one sample less is not.
    const auto s = signaux::bruitBande (5500.0, 6500.0, fe, 1024, 0.1f);
    EXPECT_GT (velouta::analyserS (tampon ({s}), fe).nbTrames, 0);
    EXPECT_EQ (
        velouta::analyserS (tampon ({std::vector<float> (s.begin(), s.end() - 1)}), fe).nbTrames,
        0);
}

TEST (Analyse, RechercheDuSeuil)
{
    struct Cas
    {
        const char* nom;
        std::function<double (double)> g;
        bool trouve;
        double seuil;
        int evaluations;
    };
    // Straight lines through 5 dB at a chosen threshold, growing as the threshold falls.
    const auto droite = [] (double zero) { return [zero] (double s) { return 5.0 * s / zero; }; };
    const Cas cas[] = {
        {"a peine touche", [] (double) { return 0.99; }, false, 0.0, 2},
        {"g50 juste 1", [] (double s) { return s < -49.0 ? 1.0 : 0.0; }, true, -50.0, 2},
        {"g50 au plus 5", [] (double s) { return s < -49.0 ? 5.0 : 0.0; }, true, -50.0, 2},
        {"g0 d'au moins 5", [] (double) { return 7.0; }, true, 0.0, 2},
        {"g0 juste 5", [] (double s) { return s < -49.0 ? 9.0 : 5.0; }, true, 0.0, 2},
        {"milieu vers -24,74", droite (-24.74), true, -24.5, 14},
        {"milieu vers -25", droite (-25.0), true, -25.0, 14},
        {"milieu vers -0,1", droite (-0.1), true, 0.0, 14},
        {"milieu vers -49,9", droite (-49.9), true, -50.0, 14},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        std::vector<double> appels;
        const auto r = velouta::chercherSeuil (
            [&] (double s)
            {
                appels.push_back (s);
                return c.g (s);
            });
        EXPECT_EQ (r.trouve, c.trouve);
        if (c.trouve)
        {
            EXPECT_EQ (r.seuil, c.seuil);
        }
        // Never a -0 in the parameter or the text.
        EXPECT_FALSE (r.seuil == 0.0 && std::signbit (r.seuil));
        ASSERT_EQ ((int)appels.size(), c.evaluations);
        EXPECT_EQ (appels[0], -50.0);
        EXPECT_EQ (appels[1], 0.0);
        if (c.evaluations > 2)
        {
            EXPECT_EQ (appels[2], -25.0);
        }
    }
}

TEST (Analyse, MessageDeResume)
{
    struct Cas
    {
        double frequence, seuil, reduction;
        const char* texte;
    };
    const Cas cas[] = {
        {4620.0,
         -24.5,
         5.02,
         "Les « s » à partir de 4,6 kHz, Threshold −24,5 dB → les plus forts calmés de 5 dB"},
        {3500.0,
         -25.0,
         4.4,
         "Les « s » à partir de 3,5 kHz, Threshold −25 dB → les plus forts calmés de 4 dB"},
        {6350.0,
         0.0,
         5.5,
         "Les « s » à partir de 6,4 kHz, Threshold 0 dB → les plus forts calmés de 6 dB"},
        {9000.0,
         -50.0,
         3.49,
         "Les « s » à partir de 9,0 kHz, Threshold −50 dB → les plus forts calmés de 3 dB"},
        {6340.0,
         -0.5,
         12.0,
         "Les « s » à partir de 6,3 kHz, Threshold −0,5 dB → les plus forts calmés de 12 dB"},
    };
    for (const auto& c : cas)
        EXPECT_EQ (velouta::messageAuto (c.frequence, c.seuil, c.reduction),
                   juce::String::fromUTF8 (c.texte));
}

// The engine looks 1.5 ms ahead: the reduction is in place just before a sibilant, and the
// window grid must see it there, in the window before the one the sibilant starts in.
TEST (Analyse, ReductionsParFenetreAvecLAvance)
{
    const int W = 14400;
    std::vector<float> x ((size_t)(8 * W), 0.0f);
    // Short, so the release after it dies out within the same window.
    const auto s = signaux::bruitBande (5000.0, 9000.0, fe, 1000, 0.2f);
    std::copy (s.begin(), s.end(), x.begin() + 4 * W);
    velouta::Reglages r;
    r.seuil = -50.0f;
    r.frequence = 4000.0f;
    for (int canaux : {1, 2})
    {
        SCOPED_TRACE (canaux);
        const auto red = velouta::reductionsParFenetre (
            tampon (std::vector<std::vector<float>> ((size_t)canaux, x)), fe, r);
        ASSERT_EQ (red.size(), 9u);
        EXPECT_NEAR (red[4], 8.0, 0.01);
        EXPECT_GT (red[3], 0.1);
        EXPECT_LT (red[3], red[4]);
        for (int w : {0, 1, 2, 5, 6, 7, 8})
            EXPECT_EQ (red[(size_t)w], 0.0) << w;
    }
}

// The reduction the loudest sibilant windows get at a threshold, as the search measures it.
double reductionA (const juce::AudioBuffer<float>& passage, const AnalyseS& a, double seuil)
{
    velouta::Reglages r;
    r.frequence = (float)a.frequence;
    r.seuil = (float)seuil;
    return velouta::centile (velouta::reductionsParFenetre (passage, fe, r), a.fenetres, 0.9);
}

// The whole computation lands where the search aims: half a dB either side of the proposed
// threshold brackets the 5 dB target.
TEST (Analyse, CalculSurUneVoixSynthetique)
{
    const int n = 3 * (int)fe;
    const auto passage = tampon ({voix (6000.0, n, rafales (n), 0.05f)});
    const auto r = velouta::calculerAuto (passage, fe);
    ASSERT_TRUE (r.erreur.isEmpty()) << r.erreur;

    const auto a = velouta::analyserS (passage, fe);
    const char* ordre[] = {"mode", "plage", "ecoute", "mix", "sortie", "frequence", "seuil"};
    ASSERT_EQ (r.valeurs.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (r.valeurs[i].first, ordre[i]);
    // The first five go back to their defaults.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (r.valeurs[i].second, velouta::PARAMETRES[velouta::indice (ordre[i])].defaut)
            << ordre[i];
    EXPECT_EQ (r.valeurs[5].second, (float)a.frequence);

    const double s = r.valeurs[6].second;
    ASSERT_GT (s, -50.0);
    ASSERT_LT (s, 0.0);
    EXPECT_EQ (std::round (s * 2.0), s * 2.0);
    EXPECT_GE (reductionA (passage, a, s - 0.5), 5.0);
    EXPECT_LT (reductionA (passage, a, s + 0.5), 5.0);
    EXPECT_EQ (r.message, velouta::messageAuto (a.frequence, s, reductionA (passage, a, s)));
}

// Real recordings, captured block by block with the controller's rule, as the plug-in hears them.
juce::AudioBuffer<float> capturerFichier (const juce::String& chemin)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats.createReaderFor (juce::File (chemin)));
    if (lecteur == nullptr)
        return {};
    juce::AudioBuffer<float> capture (1,
                                      talvero::autoreglage::longueurCapture (lecteur->sampleRate));
    juce::AudioBuffer<float> b (1, 512);
    int position = 0;
    for (juce::int64 d = 0; d < lecteur->lengthInSamples && position < capture.getNumSamples();
         d += 512)
    {
        const int m = (int)std::min<juce::int64> (512, lecteur->lengthInSamples - d);
        b.setSize (1, m, false, false, true);
        lecteur->read (&b, 0, m, d, true, false);
        position += talvero::autoreglage::capturer (capture, position, b);
    }
    capture.setSize (1, position, true);
    return capture;
}

// Treble energy per short frame above a frequency, from an FFT of 512 points hopping by 256.
std::vector<double> energiesAigues (const float* x, int n, double depuis)
{
    constexpr int ordre = 9, taille = 1 << ordre;
    juce::dsp::FFT fft (ordre);
    juce::dsp::WindowingFunction<float> hann (
        taille, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> travail (2 * taille);
    const int k0 = (int)std::ceil (depuis * taille / fe);
    const int k1 = (int)(0.45 * taille);
    std::vector<double> e;
    for (int d = 0; d + taille <= n; d += taille / 2)
    {
        std::fill (travail.begin(), travail.end(), 0.0f);
        std::copy_n (x + d, taille, travail.begin());
        hann.multiplyWithWindowingTable (travail.data(), taille);
        fft.performFrequencyOnlyForwardTransform (travail.data(), true);
        double somme = 0.0;
        for (int k = k0; k <= k1; ++k)
            somme += (double)travail[(size_t)k] * travail[(size_t)k];
        e.push_back (somme);
    }
    return e;
}

class VoixReelle : public ::testing::TestWithParam<const char*>
{
};

TEST_P (VoixReelle, ProposeEtCalmeLesPlusFortsDe5dB)
{
    const auto capture = capturerFichier (GetParam());
    ASSERT_EQ (capture.getNumSamples(), talvero::autoreglage::longueurCapture (fe));

    const auto r = velouta::calculerAuto (capture, fe);
    ASSERT_TRUE (r.erreur.isEmpty()) << r.erreur;
    ASSERT_EQ (r.valeurs.size(), 7u);
    const double frequence = r.valeurs[5].second;
    const double seuil = r.valeurs[6].second;
    EXPECT_GE (frequence, 3500.0);
    EXPECT_LE (frequence, 9000.0);
    EXPECT_EQ (std::fmod (frequence, 10.0), 0.0);
    EXPECT_GE (seuil, -50.0);
    EXPECT_LE (seuil, 0.0);
    EXPECT_TRUE (r.message.startsWith (juce::String::fromUTF8 ("Les « s » à partir de ")))
        << r.message;

    // Render through the plug-in with the proposed values, then measure what left the treble.
    auto p = aides::processeur (1, fe);
    for (const auto& [id, v] : r.valeurs)
        aides::regler (*p, id.toRawUTF8(), v);
    juce::AudioBuffer<float> rendu (capture);
    juce::MidiBuffer midi;
    for (int d = 0; d < rendu.getNumSamples(); d += 512)
    {
        juce::AudioBuffer<float> vue (
            rendu.getArrayOfWritePointers(), 1, d, std::min (512, rendu.getNumSamples() - d));
        p->processBlock (vue, midi);
    }
    const int retard = p->getLatencySamples();
    const int n = capture.getNumSamples() - retard;
    // Well above the band's start, where the shelf has its full depth.
    const double depuis = 1.6 * frequence;
    const auto avant = energiesAigues (capture.getReadPointer (0), n, depuis);
    const auto apres = energiesAigues (rendu.getReadPointer (0) + retard, n, depuis);

    const auto a = velouta::analyserS (capture, fe);
    const auto grille = velouta::grille (fe);
    double plusFort = 0.0;
    for (double e : avant)
        plusFort = std::max (plusFort, e);
    std::vector<double> retire ((size_t)grille.nbFenetres (capture.getNumSamples()), 0.0);
    for (size_t t = 0; t < avant.size(); ++t)
        if (avant[t] > plusFort * 1.0e-4 && apres[t] > 0.0)
        {
            auto& w = retire[(t * 256 + 256) / (size_t)grille.fenetre];
            w = std::max (w, 10.0 * std::log10 (avant[t] / apres[t]));
        }
    const double mesure = velouta::centile (retire, a.fenetres, 0.9);
    const double prevu = reductionA (capture, a, seuil);
    EXPECT_NEAR (prevu, 5.0, 1.0);
    EXPECT_NEAR (mesure, prevu, 0.75);
}

INSTANTIATE_TEST_SUITE_P (Enregistrements,
                          VoixReelle,
                          ::testing::Values (VELOUTA_VOIX_DEMO,
                                             VELOUTA_DONNEES "/voix-chantee.wav"));
} // namespace
