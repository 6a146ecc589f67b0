// Runs the engine over ten seconds of stereo voice-like signal at 48 kHz so that
// `valgrind --tool=callgrind` can count the instructions spent inside Moteur::traiter
// (scripts/compter-instructions.sh divides them by the sample count).
// Usage: velouta-compte [split|wide|listen|sorties]
// ("sorties": Split with the three per-sample outputs the processor asks for: the reduction, the
// band power and the band/voice ratio.)

#include "Signal.h"
#include "engine/Moteur.h"

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    const char* cas = argc > 1 ? argv[1] : "split";
    constexpr double fe = 48000.0;
    constexpr int n = 480000, bloc = 512;
    auto canaux = banc::voixSibilante (n, fe);

    velouta::Reglages r;
    r.seuil = -30.0f;
    r.mode = std::strcmp (cas, "wide") == 0 ? 1 : 0;
    r.ecoute = std::strcmp (cas, "listen") == 0;

    velouta::Moteur m;
    m.preparer (fe, bloc, 2);
    const bool sorties = std::strcmp (cas, "sorties") == 0;
    static float reduction[bloc], energie[bloc];
    static double rapport[bloc];
    double active = 0.0;
    for (int d = 0; d + bloc <= n; d += bloc)
    {
        float* p[2] = {canaux[0].data() + d, canaux[1].data() + d};
        m.traiter (p,
                   2,
                   bloc,
                   r,
                   reduction,
                   sorties ? energie : nullptr,
                   nullptr,
                   sorties ? rapport : nullptr);
        for (float v : reduction)
            active += v > 0.0f ? 1.0 : 0.0;
    }
    std::printf (
        "%s : %d échantillons stéréo, réduction active sur %.1f %%\n", cas, n, 100.0 * active / n);
    return 0;
}
