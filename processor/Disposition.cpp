/*
 * Turns each row of the parameter table into a framework parameter, keeping the table's order. The
 * row's text kind selects a choice, a switch or a float. Only floats take their range from plageDe
 * and their displayed text from texteValeur.
 */
#include "Disposition.h"

#include <cmath>

namespace velouta
{

namespace
{
    // A value version every parameter has carried since the first release; saved states and
    // automation address parameters by it.
    constexpr int versionParametres = 1;

    std::unique_ptr<juce::RangedAudioParameter> creerParametre (const Parametre& p)
    {
        const juce::ParameterID id {p.id, versionParametres};
        if (p.texte == TexteValeur::choix)
            return std::make_unique<juce::AudioParameterChoice> (
                id, p.nom, juce::StringArray (p.choix.data(), (int)p.choix.size()), (int)p.defaut);
        if (p.texte == TexteValeur::interrupteur)
            return std::make_unique<juce::AudioParameterBool> (id, p.nom, p.defaut > 0.5f);

        // Copied so that the text function, which lives on with the parameter, keeps no reference
        // to a row of the caller's table.
        const auto sorte = p.texte;
        return std::make_unique<juce::AudioParameterFloat> (
            id,
            p.nom,
            plageDe (p),
            p.defaut,
            juce::AudioParameterFloatAttributes().withLabel (p.unite).withStringFromValueFunction (
                [sorte] (float v, int) { return texteValeur (sorte, v); }));
    }
} // namespace

juce::String texteValeur (TexteValeur sorte, float v)
{
    switch (sorte)
    {
        case TexteValeur::signeUneDecimale:
            // The threshold keeps the plus off values that print as zero: 0.04 gives "0.0", 0.1
            // gives "+0.1".
            return v > 0.04f ? "+" + juce::String (v, 1) : juce::String (v, 1);
        case TexteValeur::uneDecimale:
            return juce::String (v, 1);
        case TexteValeur::entier:
            // Rounded first, since the cast alone would turn 5999.9 into 5999.
            return juce::String (static_cast<int> (std::nearbyint (v)));
        case TexteValeur::choix:
        case TexteValeur::interrupteur:
            break;
    }
    return {};
}

juce::NormalisableRange<float> plageDe (const Parametre& p)
{
    juce::NormalisableRange<float> plage (p.min, p.max, p.pas);
    // For 2000 to 12000 Hz the centre is sqrt (2000 * 12000), about 4899 Hz; linear rows keep no
    // skew.
    if (const auto centre = centreCourbe (p))
        plage.setSkewForCentre (*centre);
    return plage;
}

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition (const Table& table)
{
    juce::AudioProcessorValueTreeState::ParameterLayout disposition;
    for (const auto& p : table)
        disposition.add (creerParametre (p));
    return disposition;
}

} // namespace velouta
