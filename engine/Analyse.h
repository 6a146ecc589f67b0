#pragma once

// The automatic setting's computation: finds the sibilants of a captured passage with a
// short-time spectrum, starts the sibilant band below their spectral peak, then searches the
// threshold at which the real engine calms the loudest sibilant windows by 5 dB.

#include "../processor/Reglages.h"
#include "../talvero/autoreglage/Resultat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace velouta
{

// The error text of every failure of the analysis (UTF-8).
inline constexpr const char* erreurAuto =
    "je n'ai pas entendu de « s » : lance un passage chanté ou parlé";

// What the reductions are aimed at on the loudest sibilant windows, in dB.
inline constexpr double reductionVisee = 5.0;

// The arithmetic shared by the analysis and its window grid, for one sample rate.
struct Grille
{
    int fenetre = 1;         // W: samples per 300 ms window
    int ordre = 8;           // the FFT's order z
    int taille = 256;        // N = 2^z
    double largeurBin = 0.0; // Hz per bin
    int k4 = 0;              // first bin at or above 4 kHz
    int k60 = 0;             // first bin at or above 60 Hz
    int k16 = 0;             // last bin at or below 16 kHz (and N/2)
    int finRecherche = 0;    // last bin of the peak search (10 kHz, and N/2)
    int nbFenetres (int nbEchantillons) const { return nbEchantillons / fenetre + 1; }
};

Grille grille (double frequenceEchantillonnage);

struct AnalyseS
{
    int nbTrames = 0;           // frames judged sibilant
    double crete = 0.0;         // Hz, centre of the strongest semitone band from 4 to 10 kHz
    double frequence = 0.0;     // Hz, proposed band start
    std::vector<bool> fenetres; // per 300 ms window: holds the centre of a sibilant frame
};

// The band starts about 1.3 times below the sibilants' peak, on a 10 Hz step, within
// [3500, 9000] Hz.
double frequenceDepuisCrete (double crete);

AnalyseS analyserS (const juce::AudioBuffer<float>& passage, double frequenceEchantillonnage);

// Per window of the grid, the largest gain reduction the engine applies there with these settings.
std::vector<double> reductionsParFenetre (const juce::AudioBuffer<float>& passage,
                                          double frequenceEchantillonnage,
                                          const Reglages& reglages);

// Nearest-rank p-quantile of the flagged values; 0 when none is flagged.
double centile (const std::vector<double>& valeurs, const std::vector<bool>& drapeaux, double p);

struct RechercheSeuil
{
    bool trouve = false; // false: even the lowest threshold barely touches the sibilants
    double seuil = 0.0;  // dB, on a 0.5 dB step
};

// The threshold search on g, the reduction the loudest sibilant windows get at a threshold
// (growing as the threshold falls). g is called at the ends of the threshold's range first, then,
// when 5 dB lies between them, at twelve bisection midpoints.
RechercheSeuil chercherSeuil (const std::function<double (double)>& g,
                              const Table& table = PARAMETRES);

// The summary shown to the user.
juce::String messageAuto (double frequence, double seuil, double reductionFinale);

// The proposal: the band and the threshold found, every other parameter at its default.
talvero::autoreglage::Resultat calculerAuto (const juce::AudioBuffer<float>& passage,
                                             double frequenceEchantillonnage,
                                             const Table& table = PARAMETRES);

} // namespace velouta
