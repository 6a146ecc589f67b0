// The processor's side of the companion link: the measurement feed and the track name.

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

VeloutaProcessor::FilMesures::FilMesures()
    : juce::Thread ("Velouta mesures")
{
    startThread (juce::Thread::Priority::low);
}

VeloutaProcessor::FilMesures::~FilMesures()
{
    stopThread (2000);
}

void VeloutaProcessor::FilMesures::inscrire (VeloutaProcessor& p)
{
    const std::lock_guard<std::mutex> garde (verrou);
    processeurs.push_back (&p);
}

void VeloutaProcessor::FilMesures::retirer (VeloutaProcessor& p)
{
    const std::lock_guard<std::mutex> garde (verrou);
    processeurs.erase (std::remove (processeurs.begin(), processeurs.end(), &p), processeurs.end());
}

void VeloutaProcessor::FilMesures::run()
{
    while (!threadShouldExit())
    {
        wait (periodeMs);
        if (threadShouldExit())
            break;
        // Serving takes no lock but the link's, briefly, and never waits on a socket: a processor
        // going away waits at most for one pass.
        const std::lock_guard<std::mutex> garde (verrou);
        for (auto* p : processeurs)
            servir (*p);
    }
}

void VeloutaProcessor::FilMesures::servir (VeloutaProcessor& p)
{
    // The accumulators are kept only while the companion is there to receive them: the first
    // period after it comes is counted from the block that sees it.
    const bool connecte = p.lien.connecte.load();
    if (connecte != p.sommesPourLeLien)
    {
        if (connecte)
            p.releves.suivre (velouta::Mesures::fluxSommes);
        else
            p.releves.lacher (velouta::Mesures::fluxSommes);
        p.sommesPourLeLien = connecte;
    }
    // Taken on every pass, connected or not, so that a message covers only the last period.
    const double maintenant = juce::Time::getMillisecondCounterHiRes();
    const auto a = p.releves.prendre();

    if (connecte && maintenant - p.releves.derniereActiviteMs() < activiteMs &&
        a.nbEchantillons > 0)
        p.lien.envoyer (messageMesures (
            a.creteEntree, a.creteReduction, a.sommeReduction, a.sommeEnergie, a.nbEchantillons));
}

juce::var VeloutaProcessor::messageMesures (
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
        const std::lock_guard<std::mutex> verrou (lien.verrou);
        if (proprietes.name == lien.piste)
            return;
        lien.piste = proprietes.name;
    }
    // Dropped when not connected: the name still goes out with the next "bonjour".
    lien.envoyer (talvero::reseau::objet ({{"type", "piste"}, {"piste", proprietes.name}}));
}
