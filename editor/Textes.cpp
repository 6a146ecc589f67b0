/*
 * Turns parameter values into the French text the window shows, with a decimal comma and a real
 * minus sign. The per-parameter functions choose a format and a unit; signe, hertz and virgule do
 * the writing.
 */
#include "Textes.h"

#include <cmath>

namespace velouta
{

namespace
{
    juce::String virgule (double valeur, int decimales)
    {
        return juce::String (valeur, decimales).replaceCharacter ('.', ',');
    }
} // namespace

juce::String signe (double valeur, int decimales)
{
    // Rounding comes before the choice of sign, so a tiny value gets none: -0.04 at one decimal
    // becomes "0,0", and 2.25 becomes "+2,3".
    const double facteur = std::pow (10.0, decimales);
    // std::round goes half away from zero; a result of -0 counts as zero.
    const double r = std::round (valeur * facteur) / facteur;
    const juce::String prefixe =
        r > 0.0 ? juce::String ("+")
                : (r < 0.0 ? juce::String::charToString (0x2212) : juce::String());
    return prefixe + virgule (std::abs (r), decimales);
}

juce::String hertz (double hz)
{
    if (hz >= 1000.0)
        return virgule (hz / 1000.0, 1) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String texteSeuil (double db)
{
    return signe (db, 1) + " dB";
}

juce::String texteFrequence (double hz)
{
    return hertz (hz);
}

juce::String textePlage (double db)
{
    // Written without a plus, unlike the threshold and the output.
    return virgule (db, 1) + " dB";
}

juce::String texteSortie (double db)
{
    return signe (db, 1) + " dB";
}

juce::String texteMix (double pourcent)
{
    return juce::String (juce::roundToInt (pourcent)) + " %";
}

juce::String texteBorne (const Parametre& p, double valeur)
{
    // Scale ends stay short: 12000 Hz gives "12k", 2500 Hz "2,5k", and a whole number loses its
    // decimal.
    const bool kilo = juce::String (p.unite) == "Hz" && std::abs (valeur) >= 1000.0;
    const double v = kilo ? valeur / 1000.0 : valeur;
    const int decimales = v == std::round (v) ? 0 : 1;
    const auto chiffres = p.texte == TexteValeur::signeUneDecimale
                              ? signe (v, decimales)
                              : (v < 0.0 ? juce::String::charToString (0x2212) : juce::String()) +
                                    virgule (std::abs (v), decimales);
    return kilo ? chiffres + "k" : chiffres;
}

} // namespace velouta
