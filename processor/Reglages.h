#pragma once

// The settings snapshot the audio path, the display and the analysis share. Plain C++ so that the
// engine, which knows nothing of the plug-in framework, can take it as its input.

#include "Parametres.h"

#include <array>
#include <atomic>
#include <vector>

namespace velouta
{

struct Reglages
{
    // Each field is a multiple of its parameter's step.
    float seuil = PARAMETRES[iSeuil].defaut;                // dB
    float frequence = PARAMETRES[iFrequence].defaut;        // Hz
    float plage = PARAMETRES[iPlage].defaut;                // dB
    int mode = static_cast<int> (PARAMETRES[iMode].defaut); // 0 = Split, 1 = Wide
    bool ecoute = PARAMETRES[iEcoute].defaut > 0.5f;        // listen to what is removed
    float sortie = PARAMETRES[iSortie].defaut;              // dB
    float mix = PARAMETRES[iMix].defaut;                    // %
};

// The fields above follow the table's order, which IDS (Parametres.h) lists.

// Rounds the seven raw (real-unit) parameter values, given in IDS order, into a snapshot.
// Reads each value once and takes no lock: safe on the audio thread.
// A missing pointer reads as the parameter's default.
Reglages lireReglages (const std::vector<std::atomic<float>*>& valeursBrutes,
                       const Table& table = PARAMETRES);

// The same rounding on plain values, for callers that hold them already.
Reglages arrondirReglages (const std::array<float, nbParametres>& valeurs,
                           const Table& table = PARAMETRES);

} // namespace velouta
