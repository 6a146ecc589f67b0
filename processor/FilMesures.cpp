// The processor's side of the companion link: the measurement feed and the track name.

#include "PluginProcessor.h"

#include <cmath>

VeloutaProcessor::FilMesures::FilMesures (VeloutaProcessor& p)
    : juce::Thread ("Velouta mesures")
    , processeur (p)
{
}

void VeloutaProcessor::FilMesures::run()
{
    auto& p = processeur;
    while (!threadShouldExit())
    {
        wait (periodeMs);
        if (threadShouldExit())
            break;

        // Taken on every pass, connected or not, so that a message covers only the last period.
        const double maintenant = juce::Time::getMillisecondCounterHiRes();
        const float crete = p.creteEntree.exchange (0.0f);
        const float creteReduction = p.creteReduction.exchange (0.0f);
        const double sommeReduction = p.sommeReduction.exchange (0.0);
        const double sommeEnergie = p.sommeEnergie.exchange (0.0);
        const int64_t nb = p.nbEchantillons.exchange (0);

        if (p.membre.connecte.load() && maintenant - p.derniereActiviteMs.load() < activiteMs &&
            nb > 0)
            p.membre.envoyer (mesures (crete, creteReduction, sommeReduction, sommeEnergie, nb));
    }
}

juce::var VeloutaProcessor::FilMesures::mesures (
    float crete, float creteReduction, double sommeReduction, double sommeEnergie, int64_t nb)
{
    const float entree = crete > 0.0f ? std::max (-150.0f, 20.0f * std::log10 (crete)) : -150.0f;
    const double moyenneEnergie = sommeEnergie / (double)nb;
    const double sifflantes = moyenneEnergie > 1e-15 ? 10.0 * std::log10 (moyenneEnergie) : -150.0;
    return talvero::reseau::objet ({{"type", "mesures"},
                                    {"entree", (double)entree},
                                    {"reduction", sommeReduction / (double)nb},
                                    {"reductionCrete", (double)creteReduction},
                                    {"sifflantes", sifflantes}});
}

void VeloutaProcessor::updateTrackProperties (const TrackProperties& proprietes)
{
    if (proprietes.name.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> verrou (membre.verrou);
        if (proprietes.name == membre.piste)
            return;
        membre.piste = proprietes.name;
    }
    // Dropped when not connected: the name still goes out with the next "bonjour".
    membre.envoyer (talvero::reseau::objet ({{"type", "piste"}, {"piste", proprietes.name}}));
}
