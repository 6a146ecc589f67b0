/*
 * Compares a render with its input frame by frame and gathers the level changes in two classes.
 * Each full frame of the input is first measured for energy, and quiet ones are dropped. The
 * spectrum of the remaining ones picks the class, to which the energies of input and render at the
 * same position are then added. The averages in dB are computed from those sums only on request.
 */
#include "Sifflantes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velouta
{
namespace
{
    double energie (const juce::AudioBuffer<float>& b, int debut, int n)
    {
        double e = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            const float* x = b.getReadPointer (c, debut);
            for (int i = 0; i < n; ++i)
                e += (double)x[i] * x[i];
        }
        return e;
    }

    // The share of a frame's energy above the sibilant frequency, all channels together. The Hann
    // window keeps a loud low voice from leaking into the treble bins and passing for a sibilant.
    class PartAigue
    {
    public:
        // At 48 kHz a 480-sample frame gets a 512-point transform, and the first treble bin is
        // ceil (4000 * 512 / 48000) = 43. `fft` must stay declared before `tampon` and
        // `premierAigu`, whose initialisers read its size.
        PartAigue (int longueurTrame, double frequenceEchantillonnage)
            : fft (juce::roundToInt (std::ceil (std::log2 ((double)longueurTrame))))
            , fenetre ((size_t)longueurTrame)
            , tampon ((size_t)(2 * fft.getSize()))
            , premierAigu (
                  (int)std::ceil (frequenceSifflantes * fft.getSize() / frequenceEchantillonnage))
        {
            juce::dsp::WindowingFunction<float>::fillWindowingTables (
                fenetre.data(), fenetre.size(), juce::dsp::WindowingFunction<float>::hann, false);
        }

        double operator() (const juce::AudioBuffer<float>& b, int debut)
        {
            double aigu = 0.0, tout = 0.0;
            for (int c = 0; c < b.getNumChannels(); ++c)
            {
                // The transform works in place, so the previous channel's magnitudes must go, also
                // from the zero padding past the frame's end.
                std::fill (tampon.begin(), tampon.end(), 0.0f);
                const float* x = b.getReadPointer (c, debut);
                for (size_t i = 0; i < fenetre.size(); ++i)
                    tampon[i] = x[i] * fenetre[i];
                fft.performFrequencyOnlyForwardTransform (tampon.data(), true);
                for (int k = 0; k <= fft.getSize() / 2; ++k)
                {
                    const double p = (double)tampon[(size_t)k] * tampon[(size_t)k];
                    tout += p;
                    if (k >= premierAigu)
                        aigu += p;
                }
            }
            return tout > 0.0 ? aigu / tout : 0.0;
        }

    private:
        juce::dsp::FFT fft;
        std::vector<float> fenetre;
        std::vector<float> tampon;
        int premierAigu;
    };

    void ajouter (ClasseTrames& classe, double entree, double rendu)
    {
        ++classe.trames;
        classe.energieEntree += entree;
        classe.energieRendu += rendu;
        // A frame the render silenced counts as 120 dB down rather than as minus infinity.
        classe.sommeVariations += 10.0 * std::log10 (std::max (rendu, entree * 1e-12) / entree);
    }
} // namespace

// A ratio of sums: frames going from 1 to 0.5 and from 0.01 to 0.01 give about -3 dB here, but
// -1.5 dB in variationMoyenne(). Without frames both return NaN.
double ClasseTrames::variationEnergie() const
{
    return 10.0 * std::log10 (energieRendu / energieEntree);
}

double ClasseTrames::variationMoyenne() const
{
    return sommeVariations / trames;
}

std::optional<MesureSifflantes> mesurerSifflantes (const juce::AudioBuffer<float>& entree,
                                                   const juce::AudioBuffer<float>& rendu,
                                                   double frequenceEchantillonnage)
{
    if (rendu.getNumSamples() != entree.getNumSamples() ||
        rendu.getNumChannels() != entree.getNumChannels())
        return std::nullopt;

    const int n = juce::roundToInt (dureeTrame * frequenceEchantillonnage);
    // energie() returns a plain sum of squares, so the mean-square threshold is scaled by samples
    // and channels: 0.0048 for 480 mono samples.
    const double energieActive = std::pow (10.0, niveauActif / 10.0) * n * entree.getNumChannels();
    PartAigue partAigue (n, frequenceEchantillonnage);
    MesureSifflantes mesure;
    // A last frame shorter than n is left out.
    for (int debut = 0; debut + n <= entree.getNumSamples(); debut += n)
    {
        const double e = energie (entree, debut, n);
        // Also keeps a zero input energy away from the division in ajouter().
        if (e <= energieActive)
            continue;
        auto& classe = partAigue (entree, debut) > 0.5 ? mesure.sifflantes : mesure.reste;
        ajouter (classe, e, energie (rendu, debut, n));
    }
    return mesure;
}

} // namespace velouta
