#pragma once

// A whole run of the renderer: every input's render planned and checked before anything is
// written, then the files rendered side by side, one processor each.

#include "LigneDeCommande.h"
#include "Rendu.h"

#include <functional>
#include <string>
#include <vector>

namespace velouta
{

struct Travail
{
    Options options;
    std::string image; // the picture's path, or empty
};

struct Plan
{
    std::vector<Travail> travaux;
    std::string erreur; // empty when every file may be rendered
};

// The name an input's result takes in the output folder: "prise.wav" → "prise-velouta.wav".
inline constexpr const char* suffixeSortie = "-velouta";

// Names every output, picture and report of the run, and refuses a run that would write over
// one of its inputs or write two of its files to the same place. `etat` is the --state-in block,
// already checked.
Plan planifier (const Commande& commande, const juce::MemoryBlock& etat);

struct Bilan
{
    Rendu resultat;
    std::string erreurImage; // the picture could not be written; the audio was
};

// Called on the calling thread about ten times a second with the part of the run done, 0 to 1.
using ProgressionLot = std::function<void (double part)>;

// One file's render and, when asked, its picture.
Bilan rendreTravail (const Travail& travail, const Progression& progression);

// Renders every file on `travaux` workers (0: one per core) and returns the bilans in the order of
// the plan. The calling thread runs the message loop meanwhile: a processor's last steps need it.
std::vector<Bilan> executer (const Plan& plan, int travaux, const ProgressionLot& progression);

// The caption's settings line, e.g. "Threshold −20,0 dB · Frequency 6,0 kHz · Range 8,0 dB ·
// Split · Output 0,0 dB · Mix 100 %".
std::string texteReglages (const Reglages& r);

} // namespace velouta
