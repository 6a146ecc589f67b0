#pragma once

// Small helpers for tests that drive a real VeloutaProcessor.

#include "processor/PluginProcessor.h"

#include <functional>
#include <memory>

namespace aides
{

// Sets a parameter by its real value, the way a host's automation does.
inline void regler (VeloutaProcessor& p, const char* id, float valeur)
{
    auto* parametre = p.parametres().getParameter (id);
    parametre->setValueNotifyingHost (p.parametres().getParameterRange (id).convertTo0to1 (valeur));
}

// The built VST3 bundle, loaded through the framework's own hosting as a host loads it; null when
// it cannot be.
inline std::unique_ptr<juce::AudioPluginInstance>
chargerVst3 (double frequenceEchantillonnage = 48000.0, int bloc = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VELOUTA_VST3);
    if (types.size() != 1)
        return nullptr;
    juce::String erreur;
    return format.createInstanceFromDescription (*types[0], frequenceEchantillonnage, bloc, erreur);
}

inline std::unique_ptr<VeloutaProcessor>
processeur (int canaux,
            double frequenceEchantillonnage,
            int bloc = 512,
            velouta::Moteur::Boucle boucle = velouta::Moteur::Boucle::selonProcesseur)
{
    auto p = std::make_unique<VeloutaProcessor>();
    p->choisirBoucle (boucle);
    const auto jeu = canaux == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout disposition;
    disposition.inputBuses.add (jeu);
    disposition.outputBuses.add (jeu);
    p->setBusesLayout (disposition);
    p->setRateAndBufferSizeDetails (frequenceEchantillonnage, bloc);
    p->prepareToPlay (frequenceEchantillonnage, bloc);
    return p;
}

// The ring and the feed's accumulators kept, as an open window and a connected companion keep
// them.
inline void suivreLesMesures (VeloutaProcessor& p)
{
    p.mesures().suivre (velouta::Mesures::fluxAnneau | velouta::Mesures::fluxSommes);
}

// Runs the message loop until the condition holds; false when the time runs out first. The
// default is generous: a loaded machine only makes a passing wait longer.
inline bool attendre (const std::function<bool()>& condition, int delaiMs = 20000)
{
    const double fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > fin)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

} // namespace aides
