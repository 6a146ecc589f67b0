/*
 * Builds the run's report as a tree of juce::var objects and leaves writing it to the caller.
 * `rapport` pairs each result with the plan's job at the same index, so both lists must keep the
 * order `executer` returns. `entree` turns each pair into an object, nesting what `reglages` and
 * `proposition` build.
 */
#include "Rapport.h"

#include <cmath>

namespace velouta
{

namespace
{
    // Paths and messages hold UTF-8 accents, which juce::String's plain char constructor would
    // take for ASCII.
    juce::String texte (const std::string& s)
    {
        return juce::String::fromUTF8 (s.c_str());
    }

    // The settings are held as floats on a 0.1 grid: written as the decimal the user set, not
    // as the float's binary expansion.
    double auDixieme (float v)
    {
        // Widened to double, 20.3f is about 20.2999992: times ten it rounds to 203, and 203 / 10
        // gives 20.3.
        return std::round ((double)v * 10.0) / 10.0;
    }

    // The keys are the table's identifiers, in its order; users' scripts read them. A number is
    // written as its decimal, a choice by its lower-case text, a switch as a boolean.
    juce::var reglages (const Reglages& r)
    {
        // Reference counted: the var made on return takes ownership, so nothing deletes it by
        // hand.
        auto* o = new juce::DynamicObject();
        for (size_t i = 0; i < nbParametres; ++i)
        {
            const auto& p = PARAMETRES[i];
            const float v = valeur (r, i);
            if (p.texte == TexteValeur::choix)
                o->setProperty (p.id, juce::String (motDuChoix (p, v == 0.0f ? 0 : 1)));
            else if (p.texte == TexteValeur::interrupteur)
                o->setProperty (p.id, v > 0.5f);
            else
                o->setProperty (p.id, auDixieme (v));
        }
        return o;
    }

    juce::var proposition (const Rendu& r)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("texte", texte (r.texteAuto));
        auto* valeurs = new juce::DynamicObject();
        for (const auto& [id, valeur] : r.valeursAuto)
            valeurs->setProperty (id, auDixieme (valeur));
        o->setProperty ("valeurs", valeurs);
        return o;
    }

    juce::var entree (const Travail& t, const Bilan& b, bool automatique)
    {
        const auto& r = b.resultat;
        auto* o = new juce::DynamicObject();
        o->setProperty ("entree", texte (t.options.entree));
        o->setProperty ("sortie", texte (t.options.sortie));
        if (!t.image.empty())
            o->setProperty ("image", texte (t.image));
        // Placed before the error test, so a failed automatic setting still reports its text, with
        // an empty "valeurs".
        if (automatique && !r.texteAuto.empty())
            o->setProperty ("auto", proposition (r));
        // A failed render's entry stops here, without figures.
        if (r.code != 0)
        {
            o->setProperty ("erreur", texte (r.erreur));
            return o;
        }
        o->setProperty ("frequence", r.frequenceEchantillonnage);
        o->setProperty ("canaux", r.canaux);
        o->setProperty ("duree", r.duree);
        o->setProperty ("echantillons", (juce::int64)r.echantillons);
        o->setProperty ("reglages", reglages (r.reglages));
        o->setProperty ("reductionMax", (double)r.reductionMax);
        o->setProperty ("reductionMoyenne", r.reductionMoyenne);
        // The audio exists here, so "erreur" stands beside the figures.
        if (!b.erreurImage.empty())
            o->setProperty ("erreur", texte ("image non écrite : " + b.erreurImage));
        return o;
    }
} // namespace

juce::var rapport (const Plan& plan, const std::vector<Bilan>& bilans)
{
    juce::Array<juce::var> fichiers;
    int echecs = 0;
    for (size_t k = 0; k < bilans.size(); ++k)
    {
        const auto& t = plan.travaux[k];
        fichiers.add (entree (t, bilans[k], t.options.automatique));
        // A missing picture counts as a failure too, once per file: three files with one failed
        // render and one unwritten picture give "echecs" 2, "reussis" 1.
        if (bilans[k].resultat.code != 0 || !bilans[k].erreurImage.empty())
            ++echecs;
    }
    auto* o = new juce::DynamicObject();
    o->setProperty ("fichiers", fichiers);
    o->setProperty ("reussis", (int)bilans.size() - echecs);
    o->setProperty ("echecs", echecs);
    return o;
}

} // namespace velouta
