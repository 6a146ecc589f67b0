// The saved-state reader on any bytes a host or a damaged project can hand it. Whatever it was
// given, the instance must come out holding a state it can save and read back unchanged.

#include "Fuzz.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
std::unique_ptr<VeloutaProcessor> processeur;
long nbEntrees = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::demarrerJuce();
    processeur = std::make_unique<VeloutaProcessor>();
    std::atexit (
        []
        {
            processeur.reset();
            fuzz::arreterJuce();
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    auto& p = *processeur;
    p.setStateInformation (donnees, (int)std::min<size_t> (taille, 1 << 24));

    for (const char* id : velouta::IDS)
        if (!std::isfinite (p.parametres().getRawParameterValue (id)->load()))
            fuzz::echec ("une valeur de paramètre n'est pas finie après la lecture");

    // What it now holds saves, restores and saves again to the same bytes.
    juce::MemoryBlock etat, relu;
    p.getStateInformation (etat);
    p.setStateInformation (etat.getData(), (int)etat.getSize());
    p.getStateInformation (relu);
    if (etat != relu)
        fuzz::echec ("l'état sauvé ne se relit pas à l'identique");

    if (++nbEntrees % 256 == 0)
        fuzz::viderMessages();
    return 0;
}
