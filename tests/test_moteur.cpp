// Known-answer tests of the engine: steady quadrature tones make the detector settle to values
// the filter and gain-law maths predict exactly. Each case that runs the loop runs it through
// both of its builds.

#include "AidesMoteur.h"
#include "Signaux.h"
#include "engine/Bibliotheque.h"
#include "engine/LoiDeGain.h"
#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using velouta::Moteur;
using velouta::Reglages;

namespace
{
// Sample counts in the cases below rest on this rate: 240 samples are 5 ms, 9600 are 200 ms, 24000
// are half a second.
constexpr double fe = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Level of the bilinear 4th-order Butterworth high-pass at f, in dB (what the detector measures
// for a steady tone relative to the whole voice).
double niveauPredit (double f, double fc, double frequenceEchantillonnage)
{
    const double g = std::tan (pi * fc / frequenceEchantillonnage);
    const double t = std::tan (pi * f / frequenceEchantillonnage);
    return -10.0 * std::log10 (1.0 + std::pow (g / t, 8.0));
}

// One value per sample for each output. The field order matters, since traiter fills the struct by
// position and hands the vectors to the engine in this same order.
struct Sorties
{
    std::vector<float> reduction, puissance, niveau;
};

// Runs the engine over a stereo signal in blocks, in place, collecting the three outputs.
Sorties traiter (Moteur& m, signaux::Stereo& s, const Reglages& r, int bloc = 512)
{
    // The length comes from the left channel alone, so the right must be at least as long. The
    // signal is overwritten with the output; a case that needs its input afterwards has to copy it
    // first.
    const int n = (int)s.gauche.size();
    Sorties o {std::vector<float> ((size_t)n),
               std::vector<float> ((size_t)n),
               std::vector<float> ((size_t)n)};
    for (int d = 0; d < n; d += bloc)
    {
        // The last block takes what is left: 48000 samples in blocks of 512 make 93 full ones and
        // one of 384. Without the minimum the pointers would run past the end of the vectors.
        const int k = std::min (bloc, n - d);
        float* canaux[2] = {s.gauche.data() + d, s.droite.data() + d};
        m.traiter (
            canaux, 2, k, r, o.reduction.data() + d, o.puissance.data() + d, o.niveau.data() + d);
    }
    return o;
}

// The gain law the long way: both logarithms at every sample, the headroom always applied, no
// bound consulted.
double reductionParLesLogarithmes (double seuil, double plage, velouta::loiDeGain::Niveaux n)
{
    namespace loi = velouta::loiDeGain;
    if (!(plage > 0.0 && n.ratio > 0.0 && n.envAigus > 0.0))
        return 0.0;
    const double excedent = loi::niveauDb (n.ratio) - seuil;
    return loi::genou (std::min (loi::hauteur (n.envAigus), excedent), plage);
}

// The shortcut's reduction, with bounds b, against the law's at one band/voice ratio and voice.
testing::AssertionResult
commeLaLoi (double seuil, double plage, const velouta::loiDeGain::Bornes& b, double ratio, double R)
{
    const velouta::loiDeGain::Niveaux n {ratio * R, R, ratio};
    const double raccourci = velouta::loiDeGain::reduction (seuil, plage, b, n);
    const double attendue = reductionParLesLogarithmes (seuil, plage, n);
    if (raccourci == attendue)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << raccourci << " au lieu de " << attendue << " : seuil " << seuil << ", plage " << plage
           << ", rapport " << ratio << ", voix " << R;
}

class MoteurParBoucle : public aidesMoteur::ParBoucle
{
protected:
    Moteur prepare (double frequenceEchantillonnage = fe) const
    {
        Moteur m;
        m.vouloirBoucle (GetParam());
        m.preparer (frequenceEchantillonnage, 512, 2);
        return m;
    }
};
} // namespace

TEST (Moteur, LatenceSelonLaFrequence)
{
    const std::pair<double, int> cas[] = {
        {22050.0, 33},
        {44100.0, 66},
        {48000.0, 72},
        {96000.0, 144},
        {176400.0, 265},
        {999.0, 1},
        {100.0, 1},
        {0.0, 72},
        {-44100.0, 72},
        {std::numeric_limits<double>::infinity(), 72},
        {std::numeric_limits<double>::quiet_NaN(), 72},
    };
    for (const auto& [frequenceEchantillonnage, attendue] : cas)
    {
        Moteur m;
        m.preparer (frequenceEchantillonnage, 512, 2);
        EXPECT_EQ (m.latence(), attendue) << frequenceEchantillonnage;
        EXPECT_TRUE (m.frequenceEchantillonnage() > 0.0 &&
                     std::isfinite (m.frequenceEchantillonnage()));
        // The look-ahead holds exactly that many samples: a click too faint to reduce comes out
        // unchanged that late, on both channels, and nothing before it.
        std::vector<float> gauche ((size_t)attendue + 1), droite ((size_t)attendue + 1);
        gauche[0] = droite[0] = 1.0e-4f;
        float* canaux[2] = {gauche.data(), droite.data()};
        m.traiter (canaux, 2, attendue + 1, Reglages {}, nullptr, nullptr, nullptr);
        for (const auto* c : {&gauche, &droite})
        {
            EXPECT_EQ (c->back(), 1.0e-4f) << frequenceEchantillonnage;
            EXPECT_EQ (std::count (c->begin(), c->end() - 1, 0.0f), attendue)
                << frequenceEchantillonnage;
        }
    }
}

// Production takes the widest build the processor runs; one asked for is the one that runs, AVX
// only where the processor has it, and a later preparer follows a new request.
TEST (Moteur, LaBoucleEstLaPlusLargeSaufDemandeContraire)
{
    using B = Moteur::Boucle;
#if defined(__x86_64__)
    const B plusLarge = __builtin_cpu_supports ("avx") ? B::avx : B::base;
#else
    const B plusLarge = B::base;
#endif
    EXPECT_EQ (Moteur::disponible (B::avx), plusLarge == B::avx);
    const std::pair<B, B> cas[] = {{B::selonProcesseur, plusLarge},
                                   {B::base, B::base},
                                   {B::avx, plusLarge},
                                   {B::selonProcesseur, plusLarge}};
    Moteur m;
    for (const auto& [voulue, attendue] : cas)
    {
        m.vouloirBoucle (voulue);
        m.preparer (fe);
        EXPECT_EQ (m.boucle(), attendue) << velouta::nomDe (voulue);
    }
}

TEST (Moteur, AvantPreparationRienNeBouge)
{
    Moteur m;
    auto s = signaux::quadrature (8000.0, fe, 256, 0.5f);
    const auto avant = s;
    // A value the engine would not produce: buffers filled with zeros could not tell an engine
    // that left them alone from one that wrote silence.
    std::vector<float> sentinelle (256, 123.0f);
    auto a = sentinelle, b = sentinelle, c = sentinelle;
    float* canaux[2] = {s.gauche.data(), s.droite.data()};
    m.traiter (canaux, 2, 256, Reglages {}, a.data(), b.data(), c.data());
    EXPECT_EQ (s.gauche, avant.gauche);
    EXPECT_EQ (s.droite, avant.droite);
    EXPECT_EQ (a, sentinelle);
    EXPECT_EQ (b, sentinelle);
    EXPECT_EQ (c, sentinelle);
}

// With no power in the voice or in the band, their ratio is 0/0. The level must read exactly -100
// dB from the first sample, with no NaN or infinity, and the reduction must stay at zero.
TEST_P (MoteurParBoucle, SilenceNumerique)
{
    auto m = prepare();
    signaux::Stereo s {std::vector<float> (4800, 0.0f), std::vector<float> (4800, 0.0f)};
    const auto o = traiter (m, s, Reglages {});
    for (int i = 0; i < 4800; ++i)
    {
        ASSERT_EQ (o.niveau[(size_t)i], -100.0f);
        ASSERT_EQ (o.puissance[(size_t)i], 0.0f);
        ASSERT_EQ (o.reduction[(size_t)i], 0.0f);
        ASSERT_EQ (s.gauche[(size_t)i], 0.0f);
    }
}

TEST_P (MoteurParBoucle, LeDetecteurMesureLaReponseDuPasseHaut)
{
    // Relative level of a steady tone = the high-pass gain at its frequency.
    const double fc = 4000.0;
    for (const double rapport : {0.5, 0.8, 1.0, 1.5, 2.0, 2.75})
    {
        auto m = prepare();
        Reglages r;
        r.frequence = (float)fc;
        // Channels in quadrature have squares that add up to a constant, so the measured power has
        // no ripple and the last of the 24000 samples can stand for the settled value.
        auto s = signaux::quadrature (fc * rapport, fe, 24000, 0.5f);
        const auto o = traiter (m, s, r);
        EXPECT_NEAR (o.niveau.back(), niveauPredit (fc * rapport, fc, fe), 0.01) << rapport;
        // A tone of amplitude 0.5 has a mean power of 0.5 squared over 2, or 0.125; the band keeps
        // the share the filter lets through. At the cutoff that is half, 0.0625.
        EXPECT_NEAR (o.puissance.back(),
                     0.125 * std::pow (10.0, niveauPredit (fc * rapport, fc, fe) / 10.0),
                     1.0e-4);
    }
}

TEST_P (MoteurParBoucle, LoiDeGainAvecCoudeDoux)
{
    // A tone a quarter below the cutoff sits about 10.7 dB under the voice, which leaves room
    // for thresholds on both sides of it. The amplitude sets the band's level above -80 dB
    // (the headroom term); 61 dB of headroom never binds, 1 dB does, and -87 dB is under the gate.
    struct Cas
    {
        double exces, plage, marge, attendue;
    };
    const Cas cas[] = {
        {-4.0, 6.0, 61.0, 0.0},
        {-3.0, 6.0, 61.0, 0.0},
        {-1.5, 6.0, 61.0, 0.1875},
        {0.0, 6.0, 61.0, 0.75},
        {2.0, 6.0, 61.0, 25.0 / 12.0},
        {3.0, 6.0, 61.0, 3.0},
        {10.0, 6.0, 61.0, 6.0},
        {10.0, 20.0, 61.0, 10.0},
        {10.0, 0.0, 61.0, 0.0},
        {10.0, 20.0, 1.0, 16.0 / 12.0},
        {30.0, 20.0, -7.0, 0.0},
    };
    const double fc = 4000.0, f = 3000.0;
    const double niveau = niveauPredit (f, fc, fe);
    for (const auto& c : cas)
    {
        auto m = prepare();
        Reglages r;
        r.frequence = (float)fc;
        r.plage = (float)c.plage;
        r.seuil = (float)(niveau - c.exces);
        const double puissanceBande = 1.0e-8 * std::pow (10.0, c.marge / 10.0);
        const auto amplitude =
            (float)std::sqrt (2.0 * puissanceBande / std::pow (10.0, niveau / 10.0));
        auto s = signaux::quadrature (f, fe, 48000, amplitude);
        const auto o = traiter (m, s, r);
        EXPECT_NEAR (o.reduction.back(), c.attendue, 2.0e-5)
            << "excès " << c.exces << " plage " << c.plage;
        EXPECT_NEAR (m.reductionActuelle(), c.attendue, 2.0e-5);
    }
}

TEST_P (MoteurParBoucle, SplitBaisseLesAigusSeulementEtWideToutLeSignal)
{
    const double grave = 500.0, aigu = 12000.0;
    auto entree = signaux::somme (signaux::quadrature (grave, fe, 48000, 0.3f),
                                  signaux::quadrature (aigu, fe, 48000, 0.3f));
    // Measures over the last 200 ms, once the gain has settled. That window holds 100 whole cycles
    // of the low tone and 2400 of the high one, so they can be measured apart.
    const int fenetre = 9600, debut = 48000 - fenetre;

    for (const int mode : {0, 1})
    {
        auto m = prepare();
        Reglages r;
        r.frequence = 4000.0f;
        r.seuil = -40.0f;
        r.plage = 6.0f;
        r.mode = mode;
        // A fresh copy for each mode, because the run overwrites it.
        auto s = entree;
        const auto o = traiter (m, s, r);
        // The highs carry about half of the power, some 37 dB over the threshold, so the reduction
        // sits exactly at the 6 dB ceiling. The gains below are only meaningful if it does.
        ASSERT_EQ (o.reduction.back(), 6.0f);
        const double gainGrave = signaux::decibels (
            signaux::amplitudeA (s.gauche.data() + debut, fenetre, grave, fe) / 0.3);
        const double gainAigu = signaux::decibels (
            signaux::amplitudeA (s.gauche.data() + debut, fenetre, aigu, fe) / 0.3);
        if (mode == 0)
        {
            EXPECT_NEAR (gainGrave, 0.0, 0.05);
            EXPECT_NEAR (gainAigu, -6.0, 0.25);
        }
        else
        {
            EXPECT_NEAR (gainGrave, -6.0, 0.01);
            EXPECT_NEAR (gainAigu, -6.0, 0.01);
        }
    }
}

TEST_P (MoteurParBoucle, PlageNulleDonneLEntreeRetardeeFoisLeGain)
{
    for (const float sortie : {0.0f, 6.0f, -12.0f})
    {
        auto m = prepare();
        Reglages r;
        r.plage = 0.0f;
        r.sortie = sortie;
        r.seuil = -50.0f;
        const auto bruit = signaux::bruit (9000, 0.8f, 3);
        signaux::Stereo s {bruit, signaux::bruit (9000, 0.8f, 4)};
        const auto entree = s;
        traiter (m, s, r, 1000);
        const double gain = std::pow (10.0, sortie / 20.0);
        for (int i = 0; i < 9000; ++i)
        {
            const double attendu =
                i < m.latence() ? 0.0 : entree.gauche[(size_t)(i - m.latence())] * gain;
            ASSERT_NEAR (s.gauche[(size_t)i], attendu, 1.0e-6 * std::max (1.0, std::abs (attendu)))
                << i;
        }
    }
}

TEST_P (MoteurParBoucle, MixNulLaisseLeSignalMaisLeMetreBouge)
{
    auto m = prepare();
    Reglages r;
    r.mix = 0.0f;
    r.sortie = -6.0f;
    r.seuil = -40.0f;
    auto s = signaux::quadrature (10000.0, fe, 9600, 0.4f);
    const auto entree = s;
    const auto o = traiter (m, s, r);
    EXPECT_EQ (o.reduction.back(), 8.0f);
    const double gain = std::pow (10.0, -6.0 / 20.0);
    for (int i = m.latence(); i < 9600; ++i)
        ASSERT_NEAR (s.droite[(size_t)i], entree.droite[(size_t)(i - m.latence())] * gain, 1.0e-6);
}

TEST_P (MoteurParBoucle, EcouteDonneLaBandeRetardeeSeule)
{
    // At the cutoff the band is 3 dB down; Range, mix, output and mode make no difference.
    const double fc = 4000.0;
    std::vector<std::vector<float>> resultats;
    for (const auto& [plage, mix, sortie, mode] : {std::tuple {8.0f, 100.0f, 0.0f, 0},
                                                   std::tuple {20.0f, 30.0f, 12.0f, 1},
                                                   std::tuple {0.0f, 0.0f, -12.0f, 0}})
    {
        auto m = prepare();
        Reglages r;
        r.frequence = (float)fc;
        r.ecoute = true;
        r.plage = plage;
        r.mix = mix;
        r.sortie = sortie;
        r.mode = mode;
        r.seuil = -30.0f;
        auto s = signaux::quadrature (fc, fe, 24000, 0.5f);
        traiter (m, s, r);
        // The window starts at 0.3 s, past the filter's onset, and spans 800 whole cycles of the
        // tone.
        EXPECT_NEAR (
            signaux::decibels (signaux::amplitudeA (s.gauche.data() + 14400, 9600, fc, fe) / 0.5),
            niveauPredit (fc, fc, fe),
            0.01);
        resultats.push_back (s.gauche);
    }
    // Exact equality: the other settings must not enter the listening path at all, not even as a
    // rounding difference.
    EXPECT_EQ (resultats[0], resultats[1]);
    EXPECT_EQ (resultats[0], resultats[2]);
}

TEST_P (MoteurParBoucle, LesReglagesGlissentEnCinqMillisecondes)
{
    auto m = prepare();
    Reglages r;
    auto s = signaux::quadrature (1000.0, fe, 512, 0.1f);
    traiter (m, s, r);
    ASSERT_EQ (m.consignes().seuil, -20.0);

    r.seuil = -30.0f;
    const double coef = 1.0 - std::exp (-1.0 / (fe * 0.005));
    // Snapped once within 1e-5 of the target: 10 (1 - coef)^n < 1e-5.
    const int arrivee = (int)std::ceil (std::log (1.0e-6) / std::log (1.0 - coef));
    auto un = signaux::quadrature (1000.0, fe, 1, 0.1f);
    for (int i = 1; i <= arrivee; ++i)
    {
        float* canaux[2] = {un.gauche.data(), un.droite.data()};
        m.traiter (canaux, 2, 1, r, nullptr, nullptr, nullptr);
        if (i == 240)
        {
            EXPECT_NEAR ((m.consignes().seuil + 20.0) / -10.0, 1.0 - std::exp (-1.0), 1.0e-3);
        }
        if (i == arrivee - 1)
        {
            EXPECT_NE (m.consignes().seuil, -30.0);
        }
    }
    EXPECT_EQ (m.consignes().seuil, -30.0);
    EXPECT_FALSE (m.enGlissement());
    EXPECT_NEAR (arrivee / fe, 0.069, 0.001);
}

TEST_P (MoteurParBoucle, ReglagesNaNOuHorsPlage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Cas
    {
        Reglages r;
        Moteur::Consignes attendues;
    };
    const float fnan = (float)nan;
    const Cas cas[] = {
        {Reglages {fnan, fnan, fnan, 0, false, fnan, fnan},
         {-20.0, std::log2 (6.0), 8.0, 0.0, 1.0, 0.0, 0.0}},
        {Reglages {-80.0f, 50000.0f, -3.0f, 7, true, 40.0f, 150.0f},
         {-50.0, std::log2 (12.0), 0.0, 12.0, 1.0, 0.0, 1.0}},
        {Reglages {5.0f, 100.0f, 99.0f, 1, false, -40.0f, -5.0f},
         {0.0, 1.0, 20.0, -12.0, 0.0, 1.0, 0.0}},
    };
    for (const auto& c : cas)
    {
        auto m = prepare();
        auto s = signaux::quadrature (1000.0, fe, 64, 0.1f);
        traiter (m, s, c.r);
        const auto& a = m.consignes();
        EXPECT_EQ (a.seuil, c.attendues.seuil);
        EXPECT_DOUBLE_EQ (a.octaves, c.attendues.octaves);
        EXPECT_EQ (a.plage, c.attendues.plage);
        EXPECT_EQ (a.sortie, c.attendues.sortie);
        EXPECT_EQ (a.mix, c.attendues.mix);
        EXPECT_EQ (a.large, c.attendues.large);
        EXPECT_EQ (a.ecoute, c.attendues.ecoute);
        for (float v : s.gauche)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST_P (MoteurParBoucle, CoupureLimiteeAuxQuatreDixiemesDeLaFrequence)
{
    // At 22.05 kHz a 12 kHz band start is filtered at 0.45 x 22050 = 9922.5 Hz.
    auto m = prepare (22050.0);
    Reglages r;
    // This lies over the 11025 Hz Nyquist limit, where the tangent of the bilinear design turns
    // negative and gives no usable filter. The tone is placed at the limited cutoff, so the level
    // must read -3.01 dB.
    r.frequence = 12000.0f;
    auto s = signaux::quadrature (9922.5, 22050.0, 22050, 0.5f);
    const auto o = traiter (m, s, r);
    EXPECT_NEAR (o.niveau.back(), -10.0 * std::log10 (2.0), 0.01);
}

TEST_P (MoteurParBoucle, UneRafaleDeValeursAberrantesNeLaissePasDeTrace)
{
    const int n = 48000;
    Reglages r;
    r.seuil = -30.0f;
    auto voix = signaux::somme (signaux::quadrature (300.0, fe, n, 0.3f),
                                signaux::quadrature (7000.0, fe, n, 0.2f));
    auto propre = voix;
    auto sale = voix;
    const float aberrantes[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                1.0e30f,
                                -FLT_MAX,
                                FLT_MAX,
                                1.0e-42f};
    // Ten milliseconds of bad samples, from 0.1 s on. The offset of 3 keeps the two channels from
    // carrying the same kind of value at the same time; the reference run has silence in their
    // place.
    for (int i = 0; i < 480; ++i)
    {
        sale.gauche[(size_t)(4800 + i)] = aberrantes[i % 7];
        sale.droite[(size_t)(4800 + i)] = aberrantes[(i + 3) % 7];
        propre.gauche[(size_t)(4800 + i)] = propre.droite[(size_t)(4800 + i)] = 0.0f;
    }
    auto a = prepare(), b = prepare();
    const auto oa = traiter (a, sale, r);
    traiter (b, propre, r);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE (std::isfinite (sale.gauche[(size_t)i])) << i;
        ASSERT_TRUE (std::isfinite (sale.droite[(size_t)i])) << i;
        ASSERT_TRUE (std::isfinite (oa.reduction[(size_t)i]));
    }
    // Half a second later the engine is back to what it would have done without the burst.
    for (int i = 24000; i < n; ++i)
        ASSERT_NEAR (sale.gauche[(size_t)i], propre.gauche[(size_t)i], 1.0e-4) << i;
}

// A mono voice must be de-essed the same whether the instance is mono, or stereo with the voice
// on both sides, or stereo with the voice on one side and the other input silent (how some hosts
// wire a stereo plug-in on a mono track). The voice is quiet enough for the band's headroom floor
// to bind, where detecting it at half its power would reduce it differently.
TEST_P (MoteurParBoucle, UneVoixMonoDonneLaMemeChoseQuelQueSoitLeCablage)
{
    constexpr int n = 48000;
    const auto voix = signaux::voixCalme (n, fe, 3);
    const std::vector<float> silence ((size_t)n, 0.0f);

    Reglages r;
    r.seuil = -30.0f;
    r.plage = 20.0f;
    auto mono = voix;
    // Prepared for two channels but fed one: the count given to traiter decides.
    auto m1 = prepare();
    std::vector<float> reductionMono ((size_t)n), niveauMono ((size_t)n);
    for (int d = 0; d < n; d += 512)
    {
        float* un[1] = {mono.data() + d};
        m1.traiter (un,
                    1,
                    std::min (512, n - d),
                    r,
                    reductionMono.data() + d,
                    nullptr,
                    niveauMono.data() + d);
    }
    // Guards against an empty success: with no reduction at all, the equalities below would prove
    // little.
    ASSERT_GT (*std::max_element (reductionMono.begin(), reductionMono.end()), 1.0f);

    struct Cas
    {
        const char* nom;
        signaux::Stereo entree;
        bool voixAGauche;
    };
    // Averaging blindly over two channels would halve the power when one is silent, taking 3 dB
    // off the headroom, while the voice on both sides would average back to the mono power. All
    // three must match mono bit for bit.
    for (auto& c : {Cas {"voix des deux côtés", {voix, voix}, true},
                    Cas {"voix à gauche, droite muette", {voix, silence}, true},
                    Cas {"gauche muette, voix à droite", {silence, voix}, false}})
    {
        SCOPED_TRACE (c.nom);
        auto stereo = c.entree;
        auto m2 = prepare();
        const auto o = traiter (m2, stereo, r);
        EXPECT_EQ (c.voixAGauche ? stereo.gauche : stereo.droite, mono);
        EXPECT_EQ (o.reduction, reductionMono);
        EXPECT_EQ (o.niveau, niveauMono);
        // A silent input must also come out as exact zeros, with nothing leaking over from the
        // voice's side.
        if (c.entree.droite == silence)
        {
            EXPECT_EQ (stereo.droite, silence);
        }
    }
}

// One channel falling silent and coming back, with chunk boundaries anywhere: the output must
// not depend on how the host cuts the blocks. Quiet, so that the band's headroom floor binds.
TEST_P (MoteurParBoucle, LaTailleDesBlocsNeChangeRienQuandUneVoieSeTait)
{
    constexpr int n = 48000;
    const auto gauche = signaux::voixCalme (n, fe, 3);
    auto droite = signaux::voixCalme (n, fe, 5);
    // The switches fall inside blocks, at a different place for each size: sample 15000 is 152
    // samples into a block of 512, 15 into one of 333 and 2712 into one of 4096. A decision about
    // silence taken once per block would therefore show.
    std::fill (droite.begin(), droite.begin() + 15000, 0.0f);
    std::fill (droite.begin() + 30000, droite.begin() + 40000, 0.0f);
    Reglages r;
    r.seuil = -30.0f;
    r.plage = 20.0f;

    std::vector<signaux::Stereo> sorties;
    std::vector<Sorties> mesures;
    for (const int bloc : {512, 333, 4096})
    {
        signaux::Stereo s {gauche, droite};
        auto m = prepare();
        mesures.push_back (traiter (m, s, r, bloc));
        sorties.push_back (s);
    }
    for (size_t k = 1; k < sorties.size(); ++k)
    {
        EXPECT_EQ (sorties[k].gauche, sorties[0].gauche);
        EXPECT_EQ (sorties[k].droite, sorties[0].droite);
        EXPECT_EQ (mesures[k].reduction, mesures[0].reduction);
    }
    EXPECT_GT (*std::max_element (mesures[0].reduction.begin(), mesures[0].reduction.end()), 1.0f);
}

// The analysis' reduction-only path must give exactly the reduction of the full path, in mono and
// stereo, while settings change between blocks (glides) and on sibilant-like bursts over a body.
TEST_P (MoteurParBoucle, MesurerReductionDonneLaReductionDeTraiter)
{
    constexpr int n = 48000;
    auto corps = signaux::bruitBande (100.0, 2000.0, fe, n, 0.1f, 3);
    auto sifflantes = signaux::bruitBande (5000.0, 11000.0, fe, n, 0.15f, 4);
    for (int i = 0; i < n; ++i)
        if ((i / 4800) % 2 == 1)
            corps[(size_t)i] += sifflantes[(size_t)i]; // 100 ms bursts every 200 ms
    const signaux::Stereo source {corps, signaux::bruitBande (100.0, 9000.0, fe, n, 0.1f, 5)};

    for (const int nbCanaux : {1, 2})
        for (const float seuil : {-40.0f, -20.0f, -3.0f})
        {
            SCOPED_TRACE (testing::Message() << nbCanaux << " canal(aux), seuil " << seuil);
            // Two engines in the same state, one for each path; sharing one would let the first
            // call advance the filters and glides the second depends on.
            auto complet = prepare(), mesure = prepare();
            auto audio = source;
            std::vector<float> attendue ((size_t)n), obtenue ((size_t)n);
            Reglages r;
            r.seuil = seuil;
            for (int d = 0, k = 0; d < n; d += 700, ++k)
            {
                const int m = std::min (700, n - d);
                // The two settings change on different cycles, so they move alone in some blocks
                // and together in others, such as block 17. A block of 700 samples ends with about
                // 5 % of a glide still to run, so glides carry over into the next block.
                r.frequence = (k % 7 == 3) ? 4500.0f : 6000.0f;
                r.plage = (k % 5 == 2) ? 3.0f : 8.0f;
                float* canaux[2] = {audio.gauche.data() + d, audio.droite.data() + d};
                const float* lus[2] = {source.gauche.data() + d, source.droite.data() + d};
                complet.traiter (canaux, nbCanaux, m, r, attendue.data() + d, nullptr, nullptr);
                // Reads the untouched source, whereas traiter has overwritten its own copy. Both
                // paths must see the same samples.
                mesure.mesurerReduction (lus, nbCanaux, m, r, obtenue.data() + d);
            }
            EXPECT_EQ (obtenue, attendue);
            EXPECT_GT (*std::max_element (attendue.begin(), attendue.end()), 1.0f);
        }
}

// A long digital silence between two stretches of voice, the settings moving during it: the
// engine crosses +0.0 silence without its loop once its state has died out, and -0.0 silence,
// which the loop always takes, must come out the same, value for value (the zeros' signs aside),
// for the audio, the three meters and what follows the silence. Mono and stereo, the full path
// and the reduction-only one.
TEST_P (MoteurParBoucle, UnLongSilenceSeTraverseCommeLaBoucleLeTraverse)
{
    constexpr int voix = 48000, silence = 24000, n = 2 * voix + silence;
    const auto a = signaux::voixCalme (n, fe, 3), b = signaux::voixCalme (n, fe, 5);
    // The voice comes back 20 dB quieter, so that the reference the silence left decayed is what
    // the detector weighs it against.
    const auto avecSilence = [&] (float zero)
    {
        signaux::Stereo s {a, b};
        for (auto* canal : {&s.gauche, &s.droite})
        {
            std::fill (canal->begin() + voix, canal->begin() + voix + silence, zero);
            std::for_each (
                canal->begin() + voix + silence, canal->end(), [] (float& v) { v *= 0.1f; });
        }
        return s;
    };
    for (const int nbCanaux : {1, 2})
    {
        SCOPED_TRACE (testing::Message() << nbCanaux << " canal(aux)");
        std::vector<signaux::Stereo> audio;
        std::vector<Sorties> mesures;
        std::vector<std::vector<float>> reductionsSeules;
        for (const float zero : {0.0f, -0.0f})
        {
            auto s = avecSilence (zero);
            const auto lus = s;
            auto m = prepare(), seule = prepare();
            Sorties o {std::vector<float> (n), std::vector<float> (n), std::vector<float> (n)};
            std::vector<float> reductionSeule (n);
            Reglages r;
            r.seuil = -35.0f;
            for (int d = 0, k = 0; d < n; d += 700, ++k)
            {
                const int t = std::min (700, n - d);
                r.frequence = (k % 9 == 4) ? 4500.0f : 6000.0f;
                r.sortie = (k % 11 == 5) ? -6.0f : 0.0f;
                r.ecoute = k % 13 == 6;
                float* canaux[2] = {s.gauche.data() + d, s.droite.data() + d};
                const float* entrees[2] = {lus.gauche.data() + d, lus.droite.data() + d};
                m.traiter (canaux,
                           nbCanaux,
                           t,
                           r,
                           o.reduction.data() + d,
                           o.puissance.data() + d,
                           o.niveau.data() + d);
                seule.mesurerReduction (entrees, nbCanaux, t, r, reductionSeule.data() + d);
            }
            audio.push_back (s);
            mesures.push_back (o);
            reductionsSeules.push_back (reductionSeule);
        }
        EXPECT_EQ (audio[0].gauche, audio[1].gauche);
        EXPECT_EQ (audio[0].droite, audio[1].droite);
        EXPECT_EQ (mesures[0].reduction, mesures[1].reduction);
        EXPECT_EQ (mesures[0].puissance, mesures[1].puissance);
        EXPECT_EQ (mesures[0].niveau, mesures[1].niveau);
        EXPECT_EQ (reductionsSeules[0], reductionsSeules[1]);
        // The voice after the silence is reduced: the comparison is not one of two silences.
        const auto apres = mesures[0].reduction.begin() + voix + silence;
        EXPECT_GT (*std::max_element (apres, mesures[0].reduction.end()), 1.0f);
    }
}

// The empty first argument leaves the suite without a prefix. Each value is a request passed on by
// prepare, and preparer falls back to the base build where the processor lacks AVX.
INSTANTIATE_TEST_SUITE_P (,
                          MoteurParBoucle,
                          testing::Values (Moteur::Boucle::base, Moteur::Boucle::avx),
                          aidesMoteur::nomDeBoucle);

// The loop settles most samples on ratio bounds instead of logarithms. Across thresholds and
// ranges, at levels below, inside and above the knee, at Range, around the voice where the
// headroom stops binding and around the band's floor, the shortcut must give the law's result to
// the bit; and each bound must sit where the law changes, not merely somewhere safe.
TEST (LoiDeGain, LesBornesDonnentLaLoiCalculeeParLesLogarithmes)
{
    namespace loi = velouta::loiDeGain;
    const double pres[] = {1.0 - 1.0e-7, 1.0, 1.0 + 1.0e-7};
    int comparaisons = 0;
    for (const double seuil : {-50.0, -31.7, -20.0, -6.0, 0.0})
        for (const double plage : {0.0, 0.5, 3.0, 8.0, 20.0})
        {
            const loi::Bornes b = loi::bornes (seuil, plage);
            std::vector<double> excedents = {-40.0, -6.5, -1.0, 0.0, 1.5, plage + 10.0};
            for (const double bord : {loi::debutGenou, loi::finGenou, plage})
                for (const double d : {-1.0e-6, 0.0, 1.0e-6})
                    excedents.push_back (bord + d);
            std::vector<double> ratios;
            for (const double e : excedents)
                ratios.push_back (std::pow (10.0, (seuil + e) / 10.0));
            for (const double bord : {b.sousSeuil, b.plageAtteinte})
                for (const double k : pres)
                    ratios.push_back (bord * k);
            for (const double ratio : ratios)
            {
                std::vector<double> voix = {b.voixSansPlafond * 1.0e-3, b.voixSansPlafond * 1.0e3};
                for (const double k : pres)
                {
                    voix.push_back (b.voixSansPlafond * k);
                    voix.push_back (loi::plancherAigus * k / ratio); // the band at its floor
                    voix.push_back (b.aigusSansPlafond * k / ratio);
                }
                for (const double R : voix)
                {
                    ASSERT_TRUE (commeLaLoi (seuil, plage, b, ratio, R));
                    ++comparaisons;
                }
            }

            // Just past each bound the law does what the bound promises.
            const double fort = b.voixSansPlafond * 1.0e3;
            const auto loiA = [&] (double ratio, double R) {
                return reductionParLesLogarithmes (seuil, plage, {ratio * R, R, ratio});
            };
            if (plage > 0.0)
            {
                EXPECT_EQ (loiA (b.sousSeuil * (1.0 - 1.0e-7), fort), 0.0) << seuil << " " << plage;
                EXPECT_GT (loiA (b.sousSeuil * (1.0 + 1.0e-7), fort), 0.0) << seuil << " " << plage;
                EXPECT_EQ (loiA (b.plageAtteinte * (1.0 + 1.0e-7), fort), plage) << seuil;
                if (plage >= loi::finGenou) // inside the knee the curve reaches Range sooner
                {
                    EXPECT_LT (loiA (b.plageAtteinte * (1.0 - 1.0e-7), fort), plage) << seuil;
                }
                const double haut = b.plageAtteinte * 10.0; // the excess 10 dB over Range
                EXPECT_EQ (loiA (haut, b.voixSansPlafond * 1.000001), plage) << seuil;
                EXPECT_LT (loiA (haut, b.voixSansPlafond * 0.5 / 10.0), plage) << seuil;
            }
        }
    EXPECT_GT (comparaisons, 1000); // the sweep ran
}

// While Threshold and Range glide, the loop keeps one set of bounds for the whole way. For any
// threshold and range inside the glide's span, at levels around where each end's law changes,
// the shortcut must still give the law's result to the bit.
TEST (LoiDeGain, LesBornesDUnGlissementValentToutLeLong)
{
    namespace loi = velouta::loiDeGain;
    struct Glissement
    {
        double seuilDe, seuilA, plageDe, plageA;
    };
    const Glissement glissements[] = {
        {-20.0, -30.0, 8.0, 8.0}, {-50.0, 0.0, 0.0, 20.0}, {-6.0, -6.0, 12.0, 3.0}};
    int comparaisons = 0;
    for (const auto& g : glissements)
    {
        const double seuilMin = std::min (g.seuilDe, g.seuilA),
                     seuilMax = std::max (g.seuilDe, g.seuilA);
        const loi::Bornes b = loi::bornesSur (seuilMin, seuilMax, std::max (g.plageDe, g.plageA));
        for (const double t : {0.0, 0.3, 1.0})
        {
            const double seuil = g.seuilDe + (g.seuilA - g.seuilDe) * t;
            const double plage = g.plageDe + (g.plageA - g.plageDe) * t;
            // Where the law changes, for this point of the glide and for both of its ends.
            std::vector<double> ratios, voix, bandes;
            for (const double s : {seuilMin, seuil, seuilMax})
            {
                const loi::Bornes ici = loi::bornes (s, plage);
                for (const double k : {1.0 - 1.0e-7, 1.0 + 1.0e-7})
                {
                    ratios.push_back (ici.sousSeuil * k);
                    ratios.push_back (ici.plageAtteinte * k);
                    voix.push_back (ici.voixSansPlafond * k);
                    bandes.push_back (ici.aigusSansPlafond * k);
                }
            }
            for (const double ratio : ratios)
            {
                std::vector<double> aEssayer = voix;
                for (const double bande : bandes)
                    aEssayer.push_back (bande / ratio); // the band's power at its bound
                for (const double R : aEssayer)
                {
                    ASSERT_TRUE (commeLaLoi (seuil, plage, b, ratio, R));
                    ++comparaisons;
                }
            }
        }
    }
    EXPECT_GT (comparaisons, 300);
}

// The loop takes the C library's log10 by a shorter path: the gain law's logarithm composed from
// the natural one, as the library composes it. It must give the
// library's bits for every input it can meet, not merely close values: random doubles over every
// binade it accepts, over the engine's own range, and the edges of each binade.
TEST (LoiDeGain, LesFonctionsDeLaBibliothequeDonnentSesBits)
{
    struct Fonction
    {
        const char* nom;
        double (*notre) (double);
        double (*bibliotheque) (double);
        bool (*admise) (double);
        double plusBas, plusHaut; // the engine's range
    };
    const Fonction fonctions[] = {
        {"log10",
         [] (double x) { return velouta::bibliotheque::log10Normal (x); },
         [] (double x) { return std::log10 (x); },
         [] (double x) { return std::isnormal (x) && x > 0.0; },
         1.0e-12,
         1.0e4},
    };
    std::mt19937_64 hasard (20270104);
    for (const Fonction& f : fonctions)
    {
        const auto memesBits = [&f] (double x) {
            return std::bit_cast<uint64_t> (f.notre (x)) ==
                   std::bit_cast<uint64_t> (f.bibliotheque (x));
        };
        std::uniform_real_distribution<double> moteur (f.plusBas, f.plusHaut);
        for (int n = 0; n < 2000000; ++n)
        {
            const double toutExposant = std::bit_cast<double> (hasard()),
                         duMoteur = moteur (hasard);
            if (f.admise (toutExposant))
            {
                ASSERT_TRUE (memesBits (toutExposant)) << f.nom << " " << toutExposant;
            }
            ASSERT_TRUE (memesBits (duMoteur)) << f.nom << " " << duMoteur;
        }
        for (int e = -1074; e <= 1023; ++e)
            for (const double m : {1.0, std::nextafter (1.0, 2.0), std::nextafter (2.0, 1.0), 1.5})
                for (const double signe : {1.0, -1.0})
                    if (const double x = signe * std::ldexp (m, e); f.admise (x))
                    {
                        ASSERT_TRUE (memesBits (x)) << f.nom << " " << x;
                    }
    }
}
