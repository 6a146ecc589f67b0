#pragma once

// The engine's loop is built twice, and a machine runs only one of the builds unless told. Suites
// that hold the engine to its results derive from ParBoucle to run each case through both; the
// AVX run is skipped, and says so, on a processor without AVX.

#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velouta
{
// Named in failure messages and in the tests' names rather than shown as bytes.
inline const char* nomDe (Moteur::Boucle boucle)
{
    switch (boucle)
    {
        case Moteur::Boucle::base:
            return "base";
        case Moteur::Boucle::avx:
            return "avx";
        default:
            return "selonProcesseur";
    }
}

inline void PrintTo (Moteur::Boucle boucle, std::ostream* flux)
{
    *flux << nomDe (boucle);
}
} // namespace velouta

namespace aidesMoteur
{
using Boucle = velouta::Moteur::Boucle;

class ParBoucle : public testing::TestWithParam<Boucle>
{
protected:
    void SetUp() override
    {
        if (!velouta::Moteur::disponible (GetParam()))
            GTEST_SKIP() << "ce processeur n'a pas l'AVX : la boucle AVX n'a pas tourné";
    }
};

inline std::string nomDeBoucle (const testing::TestParamInfo<Boucle>& info)
{
    return velouta::nomDe (info.param);
}
} // namespace aidesMoteur
