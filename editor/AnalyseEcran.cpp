#include "AnalyseEcran.h"

#include "../engine/Bande.h"
#include "../engine/Hann.h"
#include "Visibilite.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace velouta
{

namespace
{
    // The engine's Split shelf at f, as a complex gain: two state-variable sections tuned as a
    // 4th-order Butterworth, each lifting its highs by the square root of g, through the
    // bilinear transform with the corner prewarped. The phase matters: MIX adds the dry voice
    // to it.
    std::complex<double> plateau (double g, double f, double F, double fe)
    {
        if (F <= 0.0 || f <= 0.0)
            return 1.0;
        if (f >= fe / 2.0)
            return g;
        const double coin = bande::coin (F, fe);
        const double pi = juce::MathConstants<double>::pi;
        const double W = std::tan (pi * f / fe) / std::tan (pi * coin / fe);
        if (!std::isfinite (W))
            return g;
        const double s2 = std::sqrt (g);
        const double s = std::sqrt (s2);
        std::complex<double> H = 1.0;
        for (const double k : bande::amortissements)
            H *= std::complex<double> (1.0 - s2 * W * W, s * k * W) /
                 std::complex<double> (1.0 - W * W, k * W);
        return H;
    }
} // namespace

AnalyseEcran::AnalyseEcran()
    : fenetre (fenetreHann<float> (tailleFft, FormeHann::symetrique))
    , donneesFft ((size_t)(2 * tailleFft), 0.0f)
    , spectre ((size_t)colonnes, plancher)
{
}

void AnalyseEcran::effacerSpectre()
{
    spectre.assign ((size_t)colonnes, plancher);
}

double AnalyseEcran::frequenceColonne (int i)
{
    const double fraction = (double)i / (double)colonnes;
    return fraction < 0.0 ? 50.0 : 50.0 * std::pow (400.0, std::min (fraction, 1.0));
}

float AnalyseEcran::estimation (float R, double f, const Reglages& r, double fe)
{
    if (!(R > 0.0f))
        return 0.0f;
    const double g = std::pow (10.0, -(double)R / 20.0);
    const std::complex<double> H = r.mode == 0 ? plateau (g, f, r.frequence, fe) : g;
    const double m = juce::jlimit (0.0, 1.0, (double)r.mix / 100.0);
    return (float)(20.0 * std::log10 (std::max (std::abs (m * H + (1.0 - m)), 1.0e-6)));
}

bool AnalyseEcran::maj (const Mesures& mesures, const Reglages& r, double fe)
{
    const int P = mesures.positionHistorique();
    // Output changes nothing the screen shows: it alone must not redraw it.
    const auto pourEcran = [] (Reglages x)
    {
        x.sortie = PARAMETRES[iSortie].defaut;
        return x;
    };
    bool change = P != dernierePositionHistorique || pourEcran (r) != pourEcran (reglages);
    reglages = r;
    dernierePositionHistorique = P;
    suivreReduction (mesures, P, change);

    const int K = mesures.positionAnneau();
    if (K != dernierePositionAnneau)
    {
        dernierePositionAnneau = K;
        toursInchanges = 0;
        analyser (mesures, K, fe);
        return true;
    }

    // Playback stopped: hold the picture a few ticks, then let it sink.
    if (toursInchanges++ >= 3)
        laisserDescendre (change);
    return change;
}

// The reduction readout follows rises at once and falls 1 dB per tick.
void AnalyseEcran::suivreReduction (const Mesures& mesures, int P, bool& change)
{
    float a = 0.0f;
    for (int e = std::max (0, P - 3); e < P; ++e)
        a = std::max (a, mesures.pas (e).reduction);
    float v = std::max (reductionAffichee - 1.0f, a);
    if (v < reductionVisible)
        v = 0.0f;
    change = change || std::abs (reductionAffichee - v) > 0.0001f;
    reductionAffichee = v;
}

void AnalyseEcran::laisserDescendre (bool& change)
{
    for (auto& s : spectre)
        if (s > plancher)
        {
            // Repeated float steps land a hair above the floor (−99.9999 from −10): snap, or a
            // peak would need one more tick and one more repaint than it should.
            s -= 1.2f;
            if (s < plancher + 0.001f)
                s = plancher;
            change = true;
        }
}

void AnalyseEcran::analyser (const Mesures& mesures, int K, double fe)
{
    transformer (mesures, K);
    const float* m = donneesFft.data();
    const size_t n = spectre.size();
    if (trame.size() != n)
        trame.resize (n);

    const double binsParHz = (double)tailleFft / fe;
    for (size_t i = 0; i < n; ++i)
    {
        const float magnitude = magnitudeColonne (m, (int)i, binsParHz);
        trame[i] = std::max (20.0f * std::log10 (magnitude / 1024.0f + 1.0e-9f), plancher);
    }
    lisserTrame();
}

void AnalyseEcran::transformer (const Mesures& mesures, int K)
{
    // The newest half of the ring, oldest first: K - tailleFft, as K ^ tailleFft once masked.
    const int debut = K ^ tailleFft;
    for (int i = 0; i < tailleFft; ++i)
        donneesFft[(size_t)i] = mesures.echantillon (debut + i) * fenetre[(size_t)i];
    std::fill (donneesFft.begin() + tailleFft, donneesFft.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (donneesFft.data());
}

float AnalyseEcran::magnitudeColonne (const float* m, int i, double binsParHz)
{
    constexpr int dernierBin = tailleFft / 2 - 1;
    const double fl = frequenceColonne (i);
    const double fh = frequenceColonne (i + 1);
    const double bl = fl * binsParHz;
    const double bh = fh * binsParHz;
    if (bh - bl < 1.0)
    {
        // Narrower than a bin: interpolate in power between the two nearest.
        const double c =
            juce::jlimit (1.0, (double)(dernierBin - 1), std::sqrt (fl * fh) * binsParHz);
        const int k = (int)c;
        const float t = (float)(c - k);
        return std::sqrt ((1.0f - t) * m[k] * m[k] + t * m[k + 1] * m[k + 1]);
    }
    int lo = (int)std::floor (bl);
    int hi = (int)std::ceil (bh);
    if (lo < 2)
        lo = 1;
    if (hi < 2)
        hi = 1;
    lo = std::min (lo, dernierBin);
    if (hi < lo)
        return 0.0f;
    hi = std::max (std::min (hi, dernierBin), lo);
    return *std::max_element (m + lo, m + hi + 1);
}

// Each column against its neighbours, so a lone bin does not flicker; peaks fall back slowly.
void AnalyseEcran::lisserTrame()
{
    const size_t n = trame.size();
    for (size_t j = 0; j < n; ++j)
    {
        const float gauche = trame[j > 0 ? j - 1 : j];
        const float droite = trame[j + 1 < n ? j + 1 : j];
        const float v = 0.25f * gauche + 0.5f * trame[j] + 0.25f * droite;
        spectre[j] = std::max (spectre[j] - 1.2f, v);
    }
}

} // namespace velouta
