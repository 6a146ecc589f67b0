// The value texts of the knobs and of the display: decimal comma, typographic minus, units.

#include "editor/Textes.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Checks the texts that the formatting functions return for given numbers. Each row of one table
// holds a label, a deferred call and the text expected from it, and a single loop runs them all. A
// second test looks at the minus sign character by character, which a whole-string comparison
// would not explain when it fails.
struct Cas
{
    const char* quoi;
    std::function<juce::String()> calcul;
    // Held as UTF-8 bytes, so it must go through fromUTF8 before the comparison; the typographic
    // minus is not ASCII.
    const char* attendu;
};
} // namespace

TEST (TextesValeurs, TableDesCas)
{
    using namespace velouta;
    // The rows sit on the edges of the rules. Halves round away from zero (-0.25 gives −0,3), and
    // a value that rounds to zero loses its sign (-0.04 gives 0,0). The unit is chosen before
    // rounding: 999.6 shows as 1000 Hz, while 1000.0 shows as 1,0 kHz.
    const Cas cas[] = {
        {"signe -0.05 arrondit loin de zéro", [] { return signe (-0.05, 1); }, "−0,1"},
        {"signe 0.04 sans signe", [] { return signe (0.04, 1); }, "0,0"},
        {"signe -0.04 sans signe", [] { return signe (-0.04, 1); }, "0,0"},
        {"signe -0.0 sans signe", [] { return signe (-0.0, 1); }, "0,0"},
        {"signe 0.25", [] { return signe (0.25, 1); }, "+0,3"},
        {"signe -0.25", [] { return signe (-0.25, 1); }, "−0,3"},
        {"signe 12", [] { return signe (12.0, 1); }, "+12,0"},
        {"signe -12", [] { return signe (-12.0, 1); }, "−12,0"},
        {"signe 2 garde sa décimale", [] { return signe (2.0, 1); }, "+2,0"},
        {"hertz 999.4", [] { return hertz (999.4); }, "999 Hz"},
        {"hertz 999.6 reste en Hz", [] { return hertz (999.6); }, "1000 Hz"},
        {"hertz 1000", [] { return hertz (1000.0); }, "1,0 kHz"},
        {"hertz 6470", [] { return hertz (6470.0); }, "6,5 kHz"},
        {"hertz 12000", [] { return hertz (12000.0); }, "12,0 kHz"},
        {"hertz 850", [] { return hertz (850.0); }, "850 Hz"},
        {"THRESHOLD -20", [] { return texteSeuil (-20.0); }, "−20,0 dB"},
        {"THRESHOLD 0", [] { return texteSeuil (0.0); }, "0,0 dB"},
        {"FREQUENCY 6000", [] { return texteFrequence (6000.0); }, "6,0 kHz"},
        {"FREQUENCY 850", [] { return texteFrequence (850.0); }, "850 Hz"},
        {"RANGE 8", [] { return textePlage (8.0); }, "8,0 dB"},
        {"RANGE 0 sans signe", [] { return textePlage (0.0); }, "0,0 dB"},
        {"RANGE 12.5", [] { return textePlage (12.5); }, "12,5 dB"},
        {"OUTPUT 0", [] { return texteSortie (0.0); }, "0,0 dB"},
        {"OUTPUT 3.5", [] { return texteSortie (3.5); }, "+3,5 dB"},
        {"OUTPUT -12", [] { return texteSortie (-12.0); }, "−12,0 dB"},
        {"MIX 100", [] { return texteMix (100.0); }, "100 %"},
        {"MIX 49.6", [] { return texteMix (49.6); }, "50 %"},
    };
    for (const auto& c : cas)
        EXPECT_EQ (c.calcul(), juce::String::fromUTF8 (c.attendu)) << c.quoi;
}

TEST (TextesValeurs, LeMoinsEstUnSeulCaractereTypographique)
{
    const auto texte = velouta::signe (-12.0, 1);
    // Characters are counted, not bytes: minus, 1, 2, comma, 0.
    EXPECT_EQ (texte.length(), 5);
    EXPECT_EQ (texte[0], (juce::juce_wchar)0x2212);
    EXPECT_FALSE (texte.containsChar ('-'));
}
