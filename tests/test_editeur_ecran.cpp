// The live display and its refresh: the timer's arithmetic on a real editor and processor, the
// reduction estimate, the status strip's texts, the logo's placement, and what the rendered
// screen shows where a fault would show.

#include "AidesEditeur.h"
#include "Signaux.h"
#include "editor/AnalyseEcran.h"
#include "editor/Ecran.h"
#include "editor/Logo.h"
#include "editor/Theme.h"
#include "engine/Bande.h"
#include "engine/Moteur.h"
#include "talvero/reseau/Membre.h"
#include "tools/PairEssai.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Counts the display's repaint requests: the framework hands every one to the component's
// cached image before anything else.
struct Espion : juce::CachedComponentImage
{
    explicit Espion (int& n)
        : compte (n)
    {
    }
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++compte;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++compte;
        return false;
    }
    void releaseResources() override {}
    int& compte;
};

// A real editor on a real processor at 48 kHz, its timer driven by hand.
struct Affichage
{
    Affichage()
        : p (aides::processeur (2, 48000.0))
        , f (*p)
        , ecran (*f->ecran)
    {
        // The first tick analyses the (silent) ring; the next three pass the hold.
        for (int i = 0; i < 4; ++i)
            f->timerCallback();
    }

    ~Affichage() { ecran.setCachedComponentImage (nullptr); }

    // Repaints of the display during `tics` ticks.
    int tics (int n)
    {
        int compte = 0;
        ecran.setCachedComponentImage (new Espion (compte));
        compte = 0; // installing it counted one
        for (int i = 0; i < n; ++i)
            f->timerCallback();
        ecran.setCachedComponentImage (nullptr);
        return compte;
    }

    // A sine on both channels through the real audio callback.
    void jouerSinus (double hz, float amplitude, int echantillons)
    {
        juce::AudioBuffer<float> bloc (2, 512);
        juce::MidiBuffer midi;
        for (int fait = 0; fait < echantillons; fait += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto v = (float)(amplitude * std::sin (juce::MathConstants<double>::twoPi *
                                                             hz * (double)(phase++) / 48000.0));
                bloc.setSample (0, i, v);
                bloc.setSample (1, i, v);
            }
            p->processBlock (bloc, midi);
        }
    }

    // A history ending at entry P - 1, whose every slot holds `fond` dB of reduction but the
    // entries listed. Written as a whole history of steps, so the count can end anywhere.
    void poserHistorique (int P,
                          std::initializer_list<std::pair<int, float>> reductions,
                          float fond = 9.0f)
    {
        auto& m = p->mesures();
        m.reprendre (m.positionAnneau(), P - velouta::Mesures::tailleHistorique);
        for (int entree = P - velouta::Mesures::tailleHistorique; entree < P; ++entree)
        {
            velouta::Mesures::Pas pas;
            pas.reduction = fond;
            for (const auto& [e, d] : reductions)
                if (e == entree)
                    pas.reduction = d;
            m.ajouterPas (pas);
        }
    }

    juce::Image rendu()
    {
        return ecran.createComponentSnapshot (ecran.getLocalBounds(), true, 1.0f);
    }

    std::unique_ptr<VeloutaProcessor> p;
    aides::Fenetre f;
    VeloutaEditor::Ecran& ecran;
    int64_t phase = 0;
};

int verdeur (juce::Colour c)
{
    return (int)c.getGreen() - (int)c.getRed();
}
} // namespace

TEST (EcranTemps, LAnneauNAvanceQueFenetreOuverteEtRepartDuSilence)
{
    // The spectrum's samples are kept while a window shows them. One that opens again finds the
    // ring from silence and the new instants, never what the last one left in it; the look-ahead's
    // first samples are the ones heard just before it opened.
    auto p = aides::processeur (2, 48000.0);
    const int latence = p->getLatencySamples();
    const auto jouer = [&p] (float v)
    {
        juce::AudioBuffer<float> bloc (2, 512);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (bloc.getWritePointer (c), v, 512);
        juce::MidiBuffer midi;
        p->processBlock (bloc, midi);
    };
    const auto anneau = [&p] (int debut, int fin, float v, float avantLatence, int retard)
    {
        for (int i = debut; i < fin; ++i)
            if (p->mesures().echantillon (i) != (i - debut < retard ? avantLatence : v))
                return testing::AssertionFailure() << "emplacement " << i;
        return testing::AssertionSuccess();
    };
    const auto& m = p->mesures();
    jouer (0.5f);
    EXPECT_EQ (m.positionAnneau(), 0);
    {
        aides::Fenetre f (*p);
        jouer (0.25f);
        EXPECT_EQ (m.positionAnneau(), 512);
        EXPECT_TRUE (anneau (0, 512, 0.25f, 0.5f, latence));
    }
    jouer (0.75f);
    EXPECT_EQ (m.positionAnneau(), 512);
    aides::Fenetre f (*p);
    jouer (0.125f);
    EXPECT_EQ (m.positionAnneau(), 1024);
    EXPECT_TRUE (anneau (0, 512, 0.0f, 0.0f, 0));
    EXPECT_TRUE (anneau (512, 1024, 0.125f, 0.75f, latence));
    EXPECT_TRUE (anneau (1024, velouta::Mesures::tailleAnneau, 0.0f, 0.0f, 0));
}

TEST (EcranTemps, LeSpectreTientTroisTicsPuisDescendJusquAPlancherEtSeTait)
{
    Affichage a;
    auto& s = a.ecran.analyse.spectre;
    ASSERT_EQ (s.size(), 548u);
    for (const float v : s)
        ASSERT_EQ (v, -100.0f);
    EXPECT_EQ (a.tics (1), 0);

    s[200] = -10.0f;
    a.ecran.analyse.toursInchanges = 0;
    EXPECT_EQ (a.tics (3), 0);
    EXPECT_EQ (s[200], -10.0f);
    EXPECT_EQ (a.tics (74), 74);
    EXPECT_GT (s[200], -100.0f);
    EXPECT_EQ (a.tics (1), 1);
    EXPECT_EQ (s[200], -100.0f);
    EXPECT_EQ (a.tics (30), 0);

    // New audio: analysed and repainted at once, the hold starting over.
    a.jouerSinus (1000.0, 0.5f, 512);
    EXPECT_EQ (a.tics (1), 1);
    EXPECT_EQ (a.ecran.analyse.toursInchanges, 0);
}

TEST (EcranTemps, LaReductionSuitLesDerniersPasEtTombeDUnDecibelParTic)
{
    struct Cas
    {
        const char* nom;
        int P;
        std::initializer_list<std::pair<int, float>> reductions;
        float attendue;
    };
    // Slots outside the last min(P, 3) entries hold 9 dB: reading one shows as 9.
    const Cas cas[] = {
        {"P = 0", 0, {}, 0.0f},
        {"P = 1", 1, {{0, 4.0f}}, 4.0f},
        {"P = 2", 2, {{0, 4.0f}, {1, 6.0f}}, 6.0f},
        {"P = 5", 5, {{2, 1.0f}, {3, 3.0f}, {4, 2.0f}}, 3.0f},
        {"sous 0,05 dB", 1, {{0, 0.04f}}, 0.0f},
    };
    for (const auto& c : cas)
    {
        Affichage a;
        a.poserHistorique (c.P, c.reductions);
        // P = 0 is where the history already stood: nothing visible changes.
        EXPECT_EQ (a.tics (1), c.P != 0 ? 1 : 0) << c.nom;
        EXPECT_FLOAT_EQ (a.ecran.analyse.reductionAffichee, c.attendue) << c.nom;
    }

    Affichage a;
    a.poserHistorique (3, {{0, 0.0f}, {1, 2.5f}, {2, 0.0f}});
    a.tics (1);
    a.poserHistorique (6, {{3, 0.0f}, {4, 0.0f}, {5, 0.0f}});
    for (const float attendue : {1.5f, 0.5f, 0.0f})
    {
        EXPECT_EQ (a.tics (1), 1);
        EXPECT_FLOAT_EQ (a.ecran.analyse.reductionAffichee, attendue);
    }
    EXPECT_EQ (a.tics (1), 0);

    // A rise shows at once, whatever was displayed.
    a.poserHistorique (7, {{6, 12.0f}});
    a.tics (1);
    EXPECT_FLOAT_EQ (a.ecran.analyse.reductionAffichee, 12.0f);
}

TEST (EcranTemps, SeulOutputNeRedessinePasLEcran)
{
    Affichage a;
    const std::pair<const char*, float> changements[] = {
        {"seuil", -31.0f},
        {"frequence", 7300.0f},
        {"plage", 12.5f},
        {"mode", 1.0f},
        {"ecoute", 1.0f},
        {"mix", 40.0f},
        {"sortie", 6.0f},
    };
    for (const auto& [id, valeur] : changements)
    {
        aides::regler (*a.p, id, valeur);
        EXPECT_EQ (a.tics (1), juce::String (id) == "sortie" ? 0 : 1) << id;
        EXPECT_EQ (a.tics (1), 0) << id;
    }
}

TEST (EcranTemps, UnSinusCulmineDansLaColonneQuePrevoitLEchelle)
{
    // Below about 1 kHz a column is narrower than a bin and a tone shows at its nearest bin:
    // the low tone sits on one (16 x 48000 / 4096).
    for (const double hz : {187.5, 1000.0, 3150.0, 8000.0, 15000.0})
    {
        Affichage a;
        a.jouerSinus (hz, 0.5f, 8192);
        a.tics (1);
        const auto& trame = a.ecran.analyse.trame;
        ASSERT_EQ (trame.size(), 548u);
        const auto crete = std::max_element (trame.begin(), trame.end());
        const int colonne = (int)(crete - trame.begin());
        const float prevue = a.ecran.echelles.xFrequence (hz) - a.ecran.echelles.zoneSpectre.getX();
        EXPECT_NEAR ((float)colonne + 0.5f, prevue, 1.5f) << hz;
        // Half full scale through the Hann window: about −6 dB, a little less between bins.
        EXPECT_NEAR (*crete, -6.0f, 2.0f) << hz;
        // Smoothing spreads the peak but keeps it where it was, give or take a column where
        // the columns are narrower than a bin and their values nearly tie.
        const auto& s = a.ecran.analyse.spectre;
        EXPECT_NEAR (
            (float)(std::max_element (s.begin(), s.end()) - s.begin()), (float)colonne, 1.0f)
            << hz;
    }
}

// The analysis alone, on a processor without an editor: a tone peaks in the column its frequency
// falls in whatever the rate, so the bins are read at the rate the processor runs at.
TEST (AnalyseEcran, UnSinusCulmineDansSaColonneATousLesTaux)
{
    constexpr double hz = 3000.0;
    for (const double fe : {44100.0, 96000.0})
    {
        auto p = aides::processeur (2, fe);
        aides::suivreLesMesures (*p);
        const auto sinus = signaux::sinus (hz, fe, 8192, 0.5f);
        juce::AudioBuffer<float> bloc (2, 512);
        juce::MidiBuffer midi;
        for (size_t fait = 0; fait < sinus.size(); fait += 512)
        {
            for (int c = 0; c < 2; ++c)
                bloc.copyFrom (c, 0, sinus.data() + fait, 512);
            p->processBlock (bloc, midi);
        }

        velouta::AnalyseEcran analyse;
        EXPECT_TRUE (analyse.maj (p->mesures(), velouta::Reglages {}, fe)) << fe;
        const auto& s = analyse.trame;
        const int colonne = (int)(std::max_element (s.begin(), s.end()) - s.begin());
        EXPECT_LE (velouta::AnalyseEcran::frequenceColonne (colonne - 1), hz) << fe;
        EXPECT_GT (velouta::AnalyseEcran::frequenceColonne (colonne + 2), hz) << fe;
    }
}

TEST (EcranTemps, LeModeSombreEstLuAuPlusUneFoisParTrenteTics)
{
    Affichage a;
    auto& e = *a.f;
    const bool systeme = juce::Desktop::getInstance().isDarkModeActive();
    std::vector<int> appels;
    int tic = 0;
    e.suivi.rappel = [&] (bool) { appels.push_back (tic); };
    e.tics = 0;
    for (tic = 1; tic <= 120; ++tic)
    {
        // The remembered state always disagrees with the system until the poll looks.
        if (tic <= 90)
            e.suivi.sombre = !systeme;
        e.timerCallback();
    }
    EXPECT_EQ (appels, (std::vector<int> {30, 60, 90}));
}

namespace
{
// What the engine does to a quiet probe tone at f while a loud one high in the band holds the
// reduction: the probe's gain through the engine in dB and the reduction held meanwhile, its
// mean and its spread. Both tones are quadrature pairs (the detector settles without ripple)
// and multiples of 10 Hz measured over 100 ms: whole periods, so neither leaks into the other.
struct Reponse
{
    double gainDb = 0.0;
    float reduction = 0.0f;
    float etendue = 0.0f;
};

Reponse reponseDuMoteur (const velouta::Reglages& r, double fe, double f)
{
    const int n = (int)(0.6 * fe);
    const int fenetre = (int)(fe / 10.0);
    const double aigu = 10.0 * std::round (0.046 * fe);
    constexpr float sonde = 0.02f;
    auto s = signaux::somme (signaux::quadrature (aigu, fe, n, 0.3f),
                             signaux::quadrature (f, fe, n, sonde));
    std::vector<float> reduction ((size_t)n);

    velouta::Moteur m;
    m.preparer (fe);
    for (int i = 0; i < n; i += 512)
    {
        float* canaux[] = {s.gauche.data() + i, s.droite.data() + i};
        m.traiter (canaux, 2, std::min (512, n - i), r, reduction.data() + i, nullptr, nullptr);
    }

    const int debut = n - fenetre;
    const auto [bas, haut] = std::minmax_element (reduction.begin() + debut, reduction.end());
    double somme = 0.0;
    for (int i = debut; i < n; ++i)
        somme += reduction[(size_t)i];
    Reponse rep;
    rep.gainDb = signaux::decibels (signaux::amplitudeA (s.gauche.data() + debut, fenetre, f, fe) /
                                    (double)sonde);
    rep.reduction = (float)(somme / fenetre);
    rep.etendue = *haut - *bas;
    return rep;
}
} // namespace

// The carved band the screen draws is the engine's own response: a real engine, at several
// settings and rates, lowers a probe tone by what the estimate says for the reduction it holds,
// to a hundredth of a dB (the two agree to a thousandth; Split at a partial mix was off by up to
// 1.4 dB while the estimate mixed magnitudes rather than the shelf's complex gain).
TEST (EcranEstimation, SuitLaReponseDuMoteur)
{
    struct Cas
    {
        double fe;
        int mode;
        float seuil, frequence, plage, mix;
    };
    const Cas cas[] = {
        {48000.0, 0, -20.0f, 6000.0f, 8.0f, 100.0f},
        {44100.0, 0, -30.0f, 3000.0f, 20.0f, 100.0f},
        {48000.0, 0, -4.0f, 12000.0f, 12.0f, 100.0f},
        {44100.0, 0, -1.0f, 9000.0f, 6.0f, 100.0f},
        // The corner held at 0.45 fe, where 12 kHz would sit past half the rate.
        {22050.0, 0, -20.0f, 12000.0f, 10.0f, 100.0f},
        {48000.0, 0, -20.0f, 4000.0f, 12.0f, 50.0f},
        {44100.0, 1, -20.0f, 6000.0f, 10.0f, 100.0f},
        {48000.0, 1, -20.0f, 6000.0f, 10.0f, 30.0f},
    };
    for (const auto& c : cas)
    {
        velouta::Reglages r;
        r.mode = c.mode;
        r.seuil = c.seuil;
        r.frequence = c.frequence;
        r.plage = c.plage;
        r.mix = c.mix;
        const double coin = velouta::bande::coin (c.frequence, c.fe);
        for (const double facteur : {0.25, 0.5, 0.71, 1.0, 1.41, 100.0})
        {
            const double f = 10.0 * std::round (std::min (coin * facteur, 0.4 * c.fe) / 10.0);
            const auto rep = reponseDuMoteur (r, c.fe, f);
            const auto attendu = velouta::AnalyseEcran::estimation (rep.reduction, f, r, c.fe);
            SCOPED_TRACE (testing::Message()
                          << "fe " << c.fe << ", mode " << c.mode << ", F " << c.frequence
                          << ", Range " << c.plage << ", mix " << c.mix << ", f " << f << " Hz");
            ASSERT_GT (rep.reduction, 1.0f);
            ASSERT_LT (rep.etendue, 0.01f);
            EXPECT_NEAR (attendu, rep.gainDb, 0.01);
        }
    }
}

TEST (EditeurLigne, LaLatenceEnMillisecondesEtLeLien)
{
    const auto description = juce::String::fromUTF8 (
        "Détection relative : il réagit aux « s », pas au volume de la voix · latence 1,5 ms "
        "(compensée par le logiciel)");
    for (const double fe : {44100.0, 48000.0, 96000.0})
    {
        auto p = aides::processeur (2, fe);
        aides::Fenetre f (*p);
        EXPECT_EQ (f->texteLatence(), "1,5") << fe;
        EXPECT_EQ (f->suffixeLien(), "") << fe;
        EXPECT_EQ (f->texteDescription(), description) << fe;
    }

    // Never prepared, whether or not the host has told it a rate.
    for (const bool taux : {false, true})
    {
        VeloutaProcessor p;
        if (taux)
            p.setRateAndBufferSizeDetails (48000.0, 512);
        aides::Fenetre f (p);
        EXPECT_EQ (f->texteLatence(), "1,5") << taux;
    }

    // Linked to a stand-in companion on the loopback: the same line, with the link's suffix.
    auto p = aides::processeur (2, 48000.0);
    essai::PairEssai compagnon (talvero::reseau::premierPort());
    ASSERT_TRUE (compagnon.ecoute());
    ASSERT_TRUE (aides::attendre ([&] { return p->membre().connecte.load(); }));
    aides::Fenetre f (*p);
    EXPECT_EQ (f->suffixeLien(), juce::String::fromUTF8 (" · relié à Orbelune"));
    EXPECT_EQ (f->texteDescription(), description + juce::String::fromUTF8 (" · relié à Orbelune"));
}

TEST (EcranImage, LaZoneDesSCommenceAFrequency)
{
    for (const float F : {3000.0f, 6000.0f, 9500.0f})
    {
        Affichage a;
        aides::regler (*a.p, "frequence", F);
        const auto image = a.rendu();
        const int x = juce::roundToInt (a.ecran.echelles.xFrequence (F));
        const int y = 190; // between the −80 dB line and the bottom, clear of every label
        EXPECT_LE (verdeur (image.getPixelAt (x - 3, y)), 1) << F;
        EXPECT_GE (verdeur (image.getPixelAt (x + 3, y)), 6) << F;
        EXPECT_GE (verdeur (image.getPixelAt (590, y)), 1) << F;
    }
}

TEST (EcranImage, LaBandeDeReductionPlafonneA20dB)
{
    struct Cas
    {
        float reduction;
        int hauteur;
    };
    for (const auto& c : {Cas {25.0f, 34}, Cas {20.0f, 34}, Cas {10.0f, 17}, Cas {0.04f, 0}})
    {
        Affichage a;
        a.poserHistorique (500, {{499, c.reduction}}, 0.0f);
        const auto image = a.rendu();
        const auto& bande = a.ecran.echelles.zoneReduction;
        const int x = (int)bande.getRight() - 1; // the newest entry
        int pleins = 0;
        for (int y = (int)bande.getY() - 10; y < (int)bande.getBottom() + 10; ++y)
            pleins += verdeur (image.getPixelAt (x, y)) > 60 ? 1 : 0;
        EXPECT_EQ (pleins, c.hauteur) << c.reduction;
        EXPECT_LT (verdeur (image.getPixelAt (x - 1, (int)bande.getY() + 5)), 60) << c.reduction;
    }
}

TEST (EcranImage, LaColonneMontreAutantDePasQueLHistoriqueEnPrevoit)
{
    // The history's size is checked at compile time against pasAffiches: the window must show
    // that many steps, the oldest at the band's left edge and none older.
    const int P = 2000;
    const int plusAncien = P - velouta::EchellesEcran::pasAffiches;
    struct Cas
    {
        int entree;
        bool visible;
    };
    for (const auto& c : {Cas {plusAncien, true}, Cas {plusAncien - 1, false}})
    {
        Affichage a;
        a.poserHistorique (P, {{c.entree, 10.0f}}, 0.0f);
        const auto image = a.rendu();
        const auto& bande = a.ecran.echelles.zoneReduction;
        int colonnes = 0;
        for (int x = (int)bande.getX() - 5; x < (int)bande.getRight() + 5; ++x)
            colonnes += verdeur (image.getPixelAt (x, (int)bande.getY() + 5)) > 60 ? 1 : 0;
        EXPECT_EQ (colonnes, c.visible ? 1 : 0) << c.entree;
        EXPECT_EQ (verdeur (image.getPixelAt ((int)bande.getX(), (int)bande.getY() + 5)) > 60,
                   c.visible)
            << c.entree;
    }
}

TEST (EcranImage, LInvitationDisparaitQuandLaVoixArrive)
{
    Affichage a;
    const auto centre = a.ecran.echelles.zoneSpectre.getCentre().toInt();
    auto sombres = [&]
    {
        const auto image = a.rendu();
        int n = 0;
        for (int y = centre.y - 15; y < centre.y + 15; ++y)
            for (int x = centre.x - 160; x < centre.x + 160; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getRed() + c.getGreen() + c.getBlue() < 400 ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT (sombres(), 300);

    a.jouerSinus (3000.0, 0.1f, 48000);
    a.tics (1);
    EXPECT_EQ (sombres(), 0);
}

TEST (Logo, BarresEtMotALeurPlace)
{
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (image);
        velouta::dessinerLogo (
            g, {16.0f, 30.0f}, 15.0f, juce::Colours::red, juce::Colours::blue, juce::Colours::blue);
    }
    // Bounds of the pixels mostly of one colour.
    auto bornes = [&] (auto estDeLaCouleur)
    {
        juce::Rectangle<int> b;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (estDeLaCouleur (image.getPixelAt (x, y)))
                    b = b.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : b.getUnion ({x, y, 1, 1});
        return b;
    };
    const auto barres =
        bornes ([] (juce::Colour c) { return c.getBlue() > 128 && c.getAlpha() > 64; });
    const auto mot =
        bornes ([] (juce::Colour c) { return c.getRed() > 128 && c.getAlpha() > 128; });

    // Bars 25.6 wide and 22.5 high from x = 16, centred on y = 30.
    EXPECT_NEAR (barres.getX(), 16, 1);
    EXPECT_NEAR (barres.getRight(), 41.6, 1.5);
    EXPECT_NEAR (barres.getY(), 18.75, 1.5);
    EXPECT_NEAR (barres.getBottom(), 41.25, 1.5);
    // The word from x ≈ 46.8 on its baseline half a size below the centre, clear of the
    // subtitle that starts at x = 159.
    EXPECT_NEAR (mot.getX(), 46.8, 1.0);
    EXPECT_NEAR (mot.getBottom(), 37.5, 1.0);
    EXPECT_LT (mot.getRight(), 159 - 10);
    EXPECT_GT (mot.getWidth(), 50);
}
