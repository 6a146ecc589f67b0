#pragma once

// The renderer's picture of what it did to one file: the input level, the sibilance level
// against the threshold and the reduction, over the whole file, in the editor's palette.

#include "../processor/Parametres.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace velouta
{

// The processor's 10 ms history steps, gathered over a whole render (the editor shows only the
// last 2.88 s of the same figures).
struct Releve
{
    double pas = 0.01;            // seconds per step
    std::vector<float> entree;    // peak magnitude of the input, linear
    std::vector<float> ecart;     // sibilant band above the whole voice, dB, -100 at the least
    std::vector<float> reduction; // gain reduction, dB, 0 or more
};

struct Legende
{
    float seuil = PARAMETRES[iSeuil].defaut; // dB: the line the sibilance level is drawn against
    std::string reglages;                    // the seven settings, as one line of French text
    std::string resume;                      // the renderer's summary line
};

inline constexpr int largeurImage = 1600;
inline constexpr int hauteurImage = 600;

// Three lanes over one time axis: input level, sibilance against the threshold, reduction.
// Each pixel column shows the extremes of the steps it covers, so an hour draws as fast as a
// minute. Safe from several threads at once.
juce::Image dessinerImage (const Releve& releve, const Legende& legende);

// The file's length as the picture's time axis spans it.
double duree (const Releve& releve);

// The plots, in image pixels.
juce::Rectangle<int> zoneEntree();
juce::Rectangle<int> zoneSibilance();
juce::Rectangle<int> zoneReduction();

// The pixel column a moment falls in, on a time axis spanning `dureeTotale` seconds.
int colonneDuTemps (double secondes, double dureeTotale);

// The reduction is filled in this colour alone, opaque, and nothing else in its lane uses it.
juce::Colour couleurReduction();

// Writes a PNG through a sibling temporary file moved into place once complete; on failure
// leaves nothing behind and tells why in `erreur`.
bool ecrireImage (const juce::Image& image, const juce::File& png, std::string& erreur);

} // namespace velouta
