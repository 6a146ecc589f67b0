// Runs the engine over ten seconds of stereo at 48 kHz in 512-sample blocks so that
// `valgrind --tool=callgrind` can count the instructions spent inside Moteur::traiter
// (scripts/compter-instructions.sh divides them by the sample count).
// Usage: velouta-compte [split|wide|listen|sorties|silence|reglages] [VOIX.f32]
// ("sorties": Split with the three per-sample outputs the processor asks for: the reduction, the
// band power and the band/voice ratio. "silence": the same on digital silence. "reglages": the
// same on the voice with eight setting changes, each block's count dumped apart, so that the
// costliest block can be weighed against the median.)
// VOIX.f32, when given, is the voice as interleaved stereo 32-bit floats at 48 kHz (what
// `sox VOIX -t f32 -c 2 -r 48000` writes); otherwise a synthetic voice stands in.

#include "Signal.h"
#include "engine/Moteur.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace
{
constexpr double fe = 48000.0;
constexpr int n = 480000, bloc = 512;

std::vector<std::vector<float>> voix (const char* chemin)
{
    if (chemin == nullptr)
        return banc::voixSibilante (n, fe);
    std::vector<std::vector<float>> canaux (2, std::vector<float> ((size_t)n));
    std::ifstream f (chemin, std::ios::binary);
    for (int i = 0; i < n && f; ++i)
        for (auto& canal : canaux)
            f.read (reinterpret_cast<char*> (&canal[(size_t)i]), sizeof (float));
    if (!f)
    {
        std::fprintf (stderr, "%s : moins de %d trames stéréo lisibles\n", chemin, n);
        std::exit (1);
    }
    return canaux;
}

// One setting moved every second from the first on: each starts a glide.
void changer (velouta::Reglages& r, int seconde)
{
    switch (seconde)
    {
        case 1:
            r.seuil = -30.0f;
            break;
        case 2:
            r.plage = 12.0f;
            break;
        case 3:
            r.frequence = 8000.0f;
            break;
        case 4:
            r.sortie = 3.0f;
            break;
        case 5:
            r.mix = 70.0f;
            break;
        case 6:
            r.mode = 1;
            break;
        case 7:
            r.seuil = -24.0f;
            break;
        case 8:
            r.frequence = 5000.0f;
            break;
        default:
            break;
    }
}
} // namespace

int main (int argc, char** argv)
{
    const char* cas = argc > 1 ? argv[1] : "split";
    const bool silence = std::strcmp (cas, "silence") == 0;
    const bool parBloc = std::strcmp (cas, "reglages") == 0;
    auto canaux = silence ? std::vector<std::vector<float>> (2, std::vector<float> ((size_t)n))
                          : voix (argc > 2 ? argv[2] : nullptr);

    velouta::Reglages r;
    r.seuil = -30.0f;
    r.mode = std::strcmp (cas, "wide") == 0 ? 1 : 0;
    r.ecoute = std::strcmp (cas, "listen") == 0;
    if (parBloc)
        r = {};

    velouta::Moteur m;
    m.preparer (fe, bloc, 2);
    const bool sorties = std::strcmp (cas, "sorties") == 0 || silence || parBloc;
    static float reduction[bloc], energie[bloc];
    static double rapport[bloc];
    double active = 0.0;
    for (int d = 0; d + bloc <= n; d += bloc)
    {
        if (parBloc && d / (int)fe != (d + bloc) / (int)fe)
            changer (r, (d + bloc) / (int)fe);
        float* p[2] = {canaux[0].data() + d, canaux[1].data() + d};
        if (parBloc)
            CALLGRIND_ZERO_STATS;
        m.traiter (p,
                   2,
                   bloc,
                   r,
                   reduction,
                   sorties ? energie : nullptr,
                   nullptr,
                   sorties ? rapport : nullptr);
        if (parBloc)
            CALLGRIND_DUMP_STATS;
        for (float v : reduction)
            active += v > 0.0f ? 1.0 : 0.0;
    }
    std::printf (
        "%s : %d échantillons stéréo, réduction active sur %.1f %%\n", cas, n, 100.0 * active / n);
    return 0;
}
