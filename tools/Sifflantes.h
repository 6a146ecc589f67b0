#pragma once

// What a render did to a voice's sibilants and to the rest of it, measured against its input:
// the check the factory presets were chosen by. Both files are cut into 10 ms frames; an active
// frame of the input is a sibilant one when more than half its energy lies above 4 kHz, the same
// frames of the render are compared with it, and the changes are gathered per class.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace velouta
{

inline constexpr double dureeTrame = 0.01;            // s
inline constexpr double niveauActif = -50.0;          // dBFS: quieter frames are pauses
inline constexpr double frequenceSifflantes = 4000.0; // Hz

struct ClasseTrames
{
    int trames = 0;
    double energieEntree = 0.0;
    double energieRendu = 0.0;
    double sommeVariations = 0.0; // dB, summed over the frames

    // dB, the frames weighed by their energy: what the loudest frames lost.
    double variationEnergie() const;
    // dB, every frame counted alike: what a typical frame lost.
    double variationMoyenne() const;
};

struct MesureSifflantes
{
    ClasseTrames sifflantes;
    ClasseTrames reste;
};

// Nothing when the render does not match its input's length or channel count (then it cannot
// be the time-aligned render of it).
std::optional<MesureSifflantes> mesurerSifflantes (const juce::AudioBuffer<float>& entree,
                                                   const juce::AudioBuffer<float>& rendu,
                                                   double frequenceEchantillonnage);

} // namespace velouta
