// The saved-state readers on any bytes a host or a damaged project can hand them, through every
// door a state comes in by: the processor's own setStateInformation, the built VST3 loaded
// through the framework's hosting (the bytes as the component's state, as a session holds it),
// and the built LV2 through its bare state interface (the bytes as the state's text, as a session
// or preset file holds it, and as the block that text encodes). Whatever they were given, each
// instance must come out alive, holding values within their ranges; the processor must also hold
// a state it can save and read back unchanged.

#include "Fuzz.h"

#include "processor/PluginProcessor.h"
#include "tests/Aides.h"
#include "tests/HoteLv2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
std::unique_ptr<VeloutaProcessor> processeur;
std::unique_ptr<juce::AudioPluginInstance> vst3;
std::unique_ptr<aides::Lv2Essai> lv2;
long nbEntrees = 0;

void parLeProcesseur (const uint8_t* donnees, size_t taille)
{
    auto& p = *processeur;
    p.setStateInformation (donnees, (int)taille);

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
}

// The framework's host keeps the component's state in base 64 inside an XML of its own.
void parLeVst3 (const uint8_t* donnees, size_t taille)
{
    juce::XmlElement etat ("VST3PluginState");
    etat.createNewChildElement ("IComponent")
        ->addTextElement (juce::MemoryBlock (donnees, taille).toBase64Encoding());
    juce::MemoryBlock hote;
    juce::AudioProcessor::copyXmlToBinary (etat, hote);
    vst3->setStateInformation (hote.getData(), (int)hote.getSize());
    for (auto* parametre : vst3->getParameters())
        if (const float v = parametre->getValue(); !(v >= 0.0f && v <= 1.0f))
            fuzz::echec ("un paramètre du VST3 sort de sa plage après la lecture");
}

void parLeLv2 (const uint8_t* donnees, size_t taille)
{
    lv2->restaurerTexte (std::string (reinterpret_cast<const char*> (donnees), taille));
    lv2->restaurerTexte (juce::MemoryBlock (donnees, taille).toBase64Encoding().toStdString());
    lv2->executer (64);
    for (const auto& [id, v] : lv2->etatSauve())
    {
        const auto plage = processeur->parametres().getParameterRange (id);
        if (!(v >= plage.start && v <= plage.end))
            fuzz::echec ("un réglage du LV2 sort de sa plage après la lecture");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::demarrerJuce();
    processeur = std::make_unique<VeloutaProcessor>();
    vst3 = aides::chargerVst3();
    lv2 = std::make_unique<aides::Lv2Essai>();
    if (vst3 == nullptr || !lv2->valide())
        fuzz::echec ("les bundles construits ne se chargent pas");
    std::atexit (
        []
        {
            lv2.reset();
            vst3.reset();
            processeur.reset();
            fuzz::arreterJuce();
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    taille = std::min<size_t> (taille, 1 << 24);
    parLeProcesseur (donnees, taille);
    parLeVst3 (donnees, taille);
    parLeLv2 (donnees, taille);

    if (++nbEntrees % 256 == 0)
        fuzz::viderMessages();
    return 0;
}
