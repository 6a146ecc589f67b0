/*
 * Installs the three callbacks through which a Membre reaches the parameters. The link's thread
 * calls fournirParametres on connecting and at each periodic check, while incoming changes reach
 * the two setters on the message thread and both end in appliquer. The lambdas keep a reference to
 * parametres, which must outlive their last call.
 */
#include "Brancher.h"

#include <cmath>

namespace talvero::reseau
{

namespace
{
    // The framework counts a continuous float as 0x7fffffff steps; the analyser expects the
    // grid of its interval.
    int nombreDePas (const juce::RangedAudioParameter& p)
    {
        const auto& plage = p.getNormalisableRange();
        // Both ends count: 0 to 10 by 0.5 gives 20 + 1 = 21 steps.
        if (dynamic_cast<const juce::AudioParameterFloat*> (&p) != nullptr && plage.interval > 0.0f)
            return (int)std::lround ((plage.end - plage.start) / plage.interval) + 1;
        return p.getNumSteps();
    }

    juce::String texteAvecUnite (const juce::RangedAudioParameter& p)
    {
        auto texte = p.getCurrentValueAsText();
        const auto unite = p.getLabel();
        // With the unit "Hz", "440" becomes "440 Hz", while "440 Hz" stays as it is.
        if (unite.isNotEmpty() && !texte.endsWith (unite))
            texte << " " << unite;
        return texte;
    }

    void appliquer (juce::RangedAudioParameter& p, float normalise)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalise);
        p.endChangeGesture();
    }

    juce::var decrire (const juce::RangedAudioParameter& p)
    {
        // Read once, so that "valeur" and "brut" describe the same instant even if the parameter
        // moves meanwhile.
        const float valeur = p.getValue();
        return objet ({{"id", p.getParameterID()},
                       {"nom", p.getName (40)},
                       {"valeur", (double)valeur},
                       {"brut", (double)p.convertFrom0to1 (valeur)},
                       {"texte", texteAvecUnite (p)},
                       {"pas", nombreDePas (p)}});
    }
} // namespace

void brancher (Membre& membre, juce::AudioProcessorValueTreeState& parametres)
{
    membre.fournirParametres = [&parametres]
    {
        juce::Array<juce::var> liste;
        for (auto* p : parametres.processor.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
                liste.add (decrire (*r));
        return juce::var (liste);
    };

    membre.reglerValeur = [&parametres] (const juce::String& id, float v)
    {
        auto* p = parametres.getParameter (id);
        // An unknown identifier or a NaN is ignored; 1.5 is applied as 1.
        if (p != nullptr && std::isfinite (v))
            appliquer (*p, juce::jlimit (0.0f, 1.0f, v));
    };

    membre.reglerBrut = [&parametres] (const juce::String& id, float v)
    {
        auto* p = parametres.getParameter (id);
        if (p == nullptr || !std::isfinite (v))
            return;
        const auto& plage = p->getNormalisableRange();
        // Clamped in real units before conversion: on a 0 to 10 range, 12 is converted as 10.
        appliquer (*p, p->convertTo0to1 (juce::jlimit (plage.start, plage.end, v)));
    };
}

} // namespace talvero::reseau
