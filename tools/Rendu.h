#pragma once

// Offline rendering of one audio file through the plug-in's own processor, for machines with no
// host. Options describe one file's render, the render returns a Rendu: errors travel as text,
// never as exceptions, so the caller decides how to report them.

#include "../processor/Reglages.h"
#include "../talvero/autoreglage/Resultat.h"
#include "Image.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velouta
{

// Exit codes: the render's own failures are file errors, the command line's are usage errors.
inline constexpr int codeErreurFichier = 1;
inline constexpr int codeErreurUsage = 2;

inline constexpr int blocParDefaut = 512;
inline constexpr int blocMaximum = 65536;

struct Options
{
    std::string entree;
    std::string sortie;
    // A saved state block, as a host stores it, applied before `valeurs`; empty for none.
    juce::MemoryBlock etat;
    // Parameter identifier and value in real units, in command-line order; the parameter itself
    // clamps and rounds, as it would for a host's automation.
    std::vector<std::pair<std::string, float>> valeurs;
    bool contourner = false;
    // Sets the seven values from the file's first six seconds of sound, as the Auto button would.
    bool automatique = false;
    int bloc = blocParDefaut;
    // Gathers the processor's 10 ms history over the whole file, for a picture.
    bool releve = false;
};

struct Rendu
{
    int code = 0;       // 0, codeErreurFichier or codeErreurUsage
    std::string erreur; // empty on success
    // A fault the render went past, e.g. a header that promised more than the file held;
    // empty for none.
    std::string avertissement;
    double frequenceEchantillonnage = 0.0;
    int canaux = 0;
    int64_t echantillons = 0;
    double duree = 0.0; // seconds
    float reductionMax = 0.0f;
    double reductionMoyenne = 0.0;
    // The settings the render used, as the parameters held them, and their saved state block.
    Reglages reglages;
    juce::MemoryBlock etat;
    // With --auto: the summary of what it set, or its failure as the status line shows it, and
    // the values it proposed.
    std::string texteAuto;
    talvero::autoreglage::Valeurs valeursAuto;
    Releve releve; // with Options::releve
};

// Called after each block with the seconds of input done and the input's total length.
using Progression = std::function<void (double fait, double total)>;

// Renders options.entree into options.sortie. On failure nothing is left behind: the output is
// written under a temporary name in the same folder and renamed only once complete.
Rendu rendre (const Options& options, const Progression& progression = {});

// The one-line summary, e.g. "Velouta : 16,9 s traitées, réduction max 7,8 dB, moyenne 0,6 dB →
// sortie.wav".
std::string resume (const Rendu& resultat, const std::string& sortie);

// The audio formats the renderer writes, by a path's extension; null for any other.
std::unique_ptr<juce::AudioFormat> formatDeSortie (const std::string& chemin);

// A number with one decimal and a decimal comma, never "-0,0".
std::string uneDecimale (double valeur);

// "« texte »", the way every message quotes a name.
std::string guillemets (const std::string& texte);

} // namespace velouta
