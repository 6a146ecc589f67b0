#pragma once

// The de-essing engine: relative sibilance detection on a 4th-order Butterworth high-pass band,
// a soft-knee gain law with attack and release, and the reduction applied either as a high shelf
// on the band (Split) or as a gain on the whole voice (Wide), behind a 1.5 ms look-ahead.
// Plain C++, no framework: the plug-in and the analysis both run it.

#include "../processor/Reglages.h"
#include "LoiDeGain.h"

#include <array>
#include <vector>

namespace velouta
{

class Moteur
{
public:
    struct Section
    {
        double k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    };

    struct Etat
    {
        double ic1 = 0.0, ic2 = 0.0;
    };

    struct Consignes
    {
        double seuil = PARAMETRES[iSeuil].defaut;
        double octaves = 0.0; // log2 (frequence / 1000)
        double plage = PARAMETRES[iPlage].defaut;
        double sortie = PARAMETRES[iSortie].defaut;
        double mix = PARAMETRES[iMix].defaut / 100.0; // a fraction of the percentage
        double large = 0.0;
        double ecoute = 0.0;

        bool operator== (const Consignes&) const = default;
    };

    // The loop is built twice: the baseline SSE2 one and the AVX encoding of the same
    // arithmetic. preparer takes the widest this processor runs, unless vouloirBoucle named one:
    // the tests do, to hold both builds to the same results on a machine that has AVX. AVX is
    // never taken where the processor lacks it.
    enum class Boucle
    {
        selonProcesseur,
        base,
        avx
    };
    // Taken at the next preparer.
    void vouloirBoucle (Boucle boucle) { boucleVoulue = boucle; }
    static bool disponible (Boucle boucle);
    Boucle boucle() const { return boucleChoisie; }

    // The two integer arguments are accepted for symmetry with prepareToPlay and ignored.
    void preparer (double frequenceEchantillonnage, int = 0, int = 0);

    // Processes channel 0 (and 1 when nbCanaux >= 2) in place. Each output pointer may be null;
    // otherwise it receives one value per sample. rapportRelatif is the band/voice power ratio
    // behind niveauRelatif (niveauDe turns one into the other, 0 where it is unmeasurable): a
    // reader that wants the level's maximum over many samples takes the ratio's, and one
    // logarithm.
    void traiter (float* const* canaux,
                  int nbCanaux,
                  int nbEchantillons,
                  const Reglages& reglages,
                  float* reductionDb,
                  float* puissanceAigus,
                  float* niveauRelatif,
                  double* rapportRelatif = nullptr);

    // The reduction traiter would apply, sample for sample, without producing the audio: for
    // analyses that run the engine many times over one passage and only look at how much it
    // reduces. The look-ahead and the correction filters are left untouched, so an engine used
    // this way must not go on to traiter.
    void mesurerReduction (const float* const* canaux,
                           int nbCanaux,
                           int nbEchantillons,
                           const Reglages& reglages,
                           float* reductionDb);

    // What the host and the measures need: the look-ahead in samples and the rate prepared for.
    int latence() const { return latenceEch; }
    double frequenceEchantillonnage() const { return fe; }
    // The settings as they stand at this sample (gliding toward the last ones given), whether
    // they still glide, and the reduction in dB applied at the last sample.
    const Consignes& consignes() const { return actuelles; }
    bool enGlissement() const { return lissageEnCours; }
    double reductionActuelle() const { return reduction; }

private:
    double fe = 48000.0;
    // The settings' glide time constant, in seconds.
    static constexpr double tempsLissage = 0.005;
    double coefLissage = 1.0;
    double coefDetecteur = 1.0;
    double coefAttaque = 1.0;
    double coefRelache = 1.0;
    double gainSortie = 1.0;
    std::array<Section, 2> sections {};
    std::array<std::array<Etat, 2>, 2> etatsDetecteur {};  // [section][canal]
    std::array<std::array<Etat, 2>, 2> etatsCorrection {}; // [section][canal]
    double enveloppeAigus = 0.0;
    double enveloppeVoix = 0.0;
    double referenceVoix = 0.0;
    double decroissanceReference = 1.0;
    double reduction = 0.0;
    Consignes actuelles {};
    Consignes cibles {};
    bool lissageEnCours = false;
    bool premierBloc = true;
    bool pret = false;
    int latenceEch = 1;
    int indexRetard = 0;
    // The look-ahead's lines, channel 0 and 1 of each sample side by side.
    std::vector<float> retardVoix;
    std::vector<float> retardAigus;

    Boucle boucleVoulue = Boucle::selonProcesseur;

    struct Sorties
    {
        float* reductionDb = nullptr;
        float* puissanceAigus = nullptr;
        float* niveauRelatif = nullptr;
        double* rapportRelatif = nullptr;
    };

    void suivreReglages (const Reglages& reglages);

    // A call goes down one path: aiguiller gives the outputs nobody wants somewhere to go,
    // executer crosses a silence without the loop or picks the loop for the channels and the
    // input, lancer the encoding. The loop itself is built once for each of complet, the lanes,
    // suspects and the encoding: sixteen times, each with its detection pass once and its
    // reduction pass twice (the settled stretch, and the glide of Threshold and Range alone).
    // complet: the audio is processed too, not only the reduction measured.
    template <bool complet>
    void aiguiller (float* const* canaux, int nbCanaux, int n, const Sorties& sorties);
    // The loop for the channel count and for whether the stretch holds a zero or a non-finite
    // sample.
    template <bool complet>
    void executer (float* const* canaux, int nbVoies, int n, const Sorties& sorties);
    // Digital silence reaching an engine whose signal state is all +0.0 leaves it so, and every
    // sample's output is +0.0 and its meters those of silence: only the glide, the look-ahead's
    // position and the reference's decay move, and they move here without the loop.
    template <bool complet> bool auRepos (const float* const* canaux, int nbVoies, int n) const;
    template <bool complet> void traverserSilence (int n, const Sorties& sorties);
    // The loop in the widest encoding this processor runs.
    template <typename Voies, bool complet, bool suspects>
    void lancer (float* const* canaux, int n, const Sorties& sorties);

    // suspects: a sample of the call may be zero or not finite, so the input needs cleaning and
    // a stereo channel may carry nothing at some samples (see the weighting in the detection).
    template <typename Voies, bool complet, bool suspects>
    void traiterVoies (float* const* canaux, int n, const Sorties& sorties);
    template <typename Voies, bool complet, bool suspects>
    __attribute__ ((target ("avx"))) void
    traiterVoiesAvx (float* const* canaux, int n, const Sorties& sorties);
    Boucle boucleChoisie = Boucle::base;

    // Where the outputs a caller does not want are written.
    static constexpr int tailleJetes = 256;
    std::array<float, tailleJetes> jetes {};
    std::array<double, tailleJetes> rapportsJetes {};

    void calculerCoefficients();
    void calculerGainSortie();
    void calculerBornes();
    // Starts the glide toward new targets.
    void viserCibles();
    // One step of the glide.
    inline bool glisser();
    // One bit per gliding setting not yet on its target.
    unsigned enMouvement = 0;

    // The gain law's bounds for the gliding threshold and range.
    loiDeGain::Bornes bornes;
};

// The settings as the engine takes them: each clamped to its parameter's range, a NaN replaced by
// its default, the frequency as octaves above 1 kHz and the mix as a fraction.
Moteur::Consignes consignesDe (const Reglages& reglages, const Table& table = PARAMETRES);

// The level in dB (never below -100) the engine reports for a band/voice power ratio.
float niveauDe (double rapport);

// Latency in samples of the look-ahead at a given rate, as the engine computes it.
int latencePour (double frequenceEchantillonnage);

} // namespace velouta
