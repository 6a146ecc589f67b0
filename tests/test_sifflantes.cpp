// The measure the factory presets were chosen by: on signals whose frames are known to be
// sibilant, voiced or pauses, a render with known gains must read back as those gains, per class.

#include "Signaux.h"
#include "tools/Sifflantes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using velouta::mesurerSifflantes;

// Every segment is ten frames long, so no frame straddles two of them.
int longueurSegment (double fe)
{
    return 10 * juce::roundToInt (velouta::dureeTrame * fe);
}

enum class Classe
{
    sifflante,
    reste,
    aucune // a pause, below the activity floor
};

struct Segment
{
    float rms;
    double partAigue; // the share of its energy above 4 kHz; -1 for band noise high up
    float gain;       // what the render does to it
    Classe attendue;
};

// Voiced body at 500 Hz and a hiss tone at 7 kHz (whole numbers of cycles in a segment at both
// rates, so their energies are exact), or noise from 5 to 12 kHz.
std::vector<float> fabriquer (const Segment& s, double fe)
{
    const int n = longueurSegment (fe);
    if (s.partAigue < 0.0)
        return signaux::bruitBande (5000.0, 12000.0, fe, n, s.rms, 7);
    const auto amplitude = [&] (double part) { return (float)std::sqrt (2.0 * part) * s.rms; };
    auto x = signaux::sinus (500.0, fe, n, amplitude (1.0 - s.partAigue));
    const auto aigu = signaux::sinus (7000.0, fe, n, amplitude (s.partAigue));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += aigu[i];
    return x;
}

struct Attendu
{
    int trames = 0;
    double energieEntree = 0.0, energieRendu = 0.0, sommeDb = 0.0;
};

struct Cas
{
    std::string nom;
    std::vector<Segment> segments;
};

constexpr float pause = 0.0005f; // -66 dBFS RMS, quieter than any active frame
constexpr double bruitAigu = -1.0;

const std::vector<Cas> cas {
    {"seulesLesSifflantesBaissentDe6dB",
     {{0.3f, 0.0, 1.0f, Classe::reste},
      {0.1f, bruitAigu, 0.5f, Classe::sifflante},
      {0.3f, 0.0, 1.0f, Classe::reste},
      {0.1f, bruitAigu, 0.5f, Classe::sifflante},
      {pause, bruitAigu, 1.0f, Classe::aucune}}},
    {"seulLeResteBaisse",
     {{0.3f, 0.0, 0.9f, Classe::reste}, {0.1f, bruitAigu, 1.0f, Classe::sifflante}}},
    // The loud sibilant lowered, the faint one kept: the energy-weighted change follows the loud
    // one, the per-frame mean is halfway.
    {"energieEtMoyenneSeSeparent",
     {{0.2f, bruitAigu, 0.5f, Classe::sifflante},
      {0.02f, bruitAigu, 1.0f, Classe::sifflante},
      {0.3f, 0.0, 1.0f, Classe::reste}}},
    {"laMoitieDeLEnergieDepartage",
     {{0.2f, 0.7, 0.5f, Classe::sifflante}, {0.2f, 0.3, 0.8f, Classe::reste}}},
    {"lesPausesNeComptentPas",
     {{pause, 0.0, 0.1f, Classe::aucune},
      {pause, bruitAigu, 0.1f, Classe::aucune},
      {0.1f, bruitAigu, 0.7f, Classe::sifflante}}},
};

class MesureSifflantesCas : public ::testing::TestWithParam<std::tuple<Cas, double>>
{
};

void verifier (const velouta::ClasseTrames& mesure, const Attendu& attendu)
{
    ASSERT_EQ (mesure.trames, attendu.trames);
    if (attendu.trames == 0)
        return;
    EXPECT_NEAR (mesure.variationEnergie(),
                 10.0 * std::log10 (attendu.energieRendu / attendu.energieEntree),
                 0.01);
    EXPECT_NEAR (mesure.variationMoyenne(), attendu.sommeDb / attendu.trames, 0.01);
}

TEST_P (MesureSifflantesCas, retrouveLesGainsDuRenduParClasse)
{
    const auto& [c, fe] = GetParam();
    const int n = longueurSegment (fe);
    juce::AudioBuffer<float> entree (1, n * (int)c.segments.size());
    juce::AudioBuffer<float> rendu (1, entree.getNumSamples());
    Attendu sifflantes, reste;
    for (size_t k = 0; k < c.segments.size(); ++k)
    {
        const auto& s = c.segments[k];
        const auto x = fabriquer (s, fe);
        entree.copyFrom (0, (int)k * n, x.data(), n);
        rendu.copyFrom (0, (int)k * n, x.data(), n, s.gain);
        if (s.attendue == Classe::aucune)
            continue;
        auto& a = s.attendue == Classe::sifflante ? sifflantes : reste;
        a.trames += 10;
        a.energieEntree += (double)s.rms * s.rms;
        a.energieRendu += (double)s.rms * s.rms * s.gain * s.gain;
        a.sommeDb += 10 * 20.0 * std::log10 (s.gain);
    }

    const auto mesure = mesurerSifflantes (entree, rendu, fe);
    ASSERT_TRUE (mesure.has_value());
    verifier (mesure->sifflantes, sifflantes);
    verifier (mesure->reste, reste);
}

INSTANTIATE_TEST_SUITE_P (Sifflantes,
                          MesureSifflantesCas,
                          ::testing::Combine (::testing::ValuesIn (cas),
                                              ::testing::Values (44100.0, 48000.0)),
                          [] (const auto& essai) {
                              return std::get<0> (essai.param).nom + "_" +
                                     std::to_string ((int)std::get<1> (essai.param));
                          });

// Stereo frames count both channels: a sibilant on one side and a voice on the other is
// decided by their energies together, and a change on either side shows.
TEST (MesureSifflantes, lesDeuxCanauxComptent)
{
    const double fe = 48000.0;
    const int n = longueurSegment (fe);
    const auto voix = fabriquer ({0.1f, 0.0, 1.0f, Classe::reste}, fe);
    const auto aigu = fabriquer ({0.3f, bruitAigu, 1.0f, Classe::sifflante}, fe);
    juce::AudioBuffer<float> entree (2, n);
    entree.copyFrom (0, 0, voix.data(), n);
    entree.copyFrom (1, 0, aigu.data(), n);
    juce::AudioBuffer<float> rendu (entree);
    rendu.applyGain (1, 0, n, 0.5f);

    const auto mesure = mesurerSifflantes (entree, rendu, fe);
    ASSERT_TRUE (mesure.has_value());
    EXPECT_EQ (mesure->sifflantes.trames, 10);
    EXPECT_EQ (mesure->reste.trames, 0);
    EXPECT_NEAR (mesure->sifflantes.variationEnergie(),
                 10.0 * std::log10 ((0.01 + 0.09 * 0.25) / 0.1),
                 0.01);
}

// A file that is not the input's time-aligned render cannot be measured against it.
TEST (MesureSifflantes, refuseUnRenduQuiNeCorrespondPas)
{
    juce::AudioBuffer<float> entree (1, 4800);
    entree.clear();
    EXPECT_FALSE (mesurerSifflantes (entree, juce::AudioBuffer<float> (1, 4799), 48000.0));
    EXPECT_FALSE (mesurerSifflantes (entree, juce::AudioBuffer<float> (2, 4800), 48000.0));
}

} // namespace
