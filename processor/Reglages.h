#pragma once

// The settings snapshot the audio path, the display and the analysis share. Plain C++ so that the
// engine, which knows nothing of the plug-in framework, can take it as its input.

#include <array>
#include <atomic>
#include <vector>

namespace velouta
{

struct Reglages
{
    float seuil = -20.0f;      // dB, a multiple of 0.1
    float frequence = 6000.0f; // Hz, a whole number
    float plage = 8.0f;        // dB, a multiple of 0.1
    int mode = 0;              // 0 = Split, 1 = Wide
    bool ecoute = false;       // listen to what is removed
    float sortie = 0.0f;       // dB, a multiple of 0.1
    float mix = 100.0f;        // %, a whole number
};

// The parameter identifiers, in the order of the fields above.
inline constexpr std::array<const char*, 7> IDS {
    "seuil", "frequence", "plage", "mode", "ecoute", "sortie", "mix"};

// Rounds the seven raw (real-unit) parameter values, given in IDS order, into a snapshot.
// Reads each value once and takes no lock: safe on the audio thread.
Reglages lireReglages (const std::vector<std::atomic<float>*>& valeursBrutes);

// The same rounding on plain values, for callers that hold them already.
Reglages arrondirReglages (const std::array<float, 7>& valeurs);

} // namespace velouta
