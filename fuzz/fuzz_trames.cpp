// The link's incoming side on any byte stream a peer can send: frames read one after the other
// through the same header check the connection's reader applies, each payload handled as the
// message thread handles it, with the parameter bridge applying changes to a real processor.

#include "Fuzz.h"

#include "processor/PluginProcessor.h"
#include "talvero/reseau/Brancher.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
std::unique_ptr<VeloutaProcessor> processeur;
std::unique_ptr<talvero::reseau::Membre> membre;
std::unique_ptr<talvero::reseau::Membre::Connexion> connexion;
long nbEntrees = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::demarrerJuce();
    processeur = std::make_unique<VeloutaProcessor>();
    // Never started: only its receiving side is exercised, on this thread.
    membre =
        std::make_unique<talvero::reseau::Membre> ("Velouta", "plugin", JucePlugin_VersionString);
    talvero::reseau::brancher (*membre, processeur->parametres());
    connexion = std::make_unique<talvero::reseau::Membre::Connexion> (*membre);
    std::atexit (
        []
        {
            connexion.reset();
            membre.reset();
            processeur.reset();
            fuzz::arreterJuce();
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    using Connexion = talvero::reseau::Membre::Connexion;
    size_t position = 0;
    while (taille - position >= 8)
    {
        const auto annonce = Connexion::tailleAnnoncee (donnees + position);
        if (annonce < 0)
            break; // the reader ends the connection here
        position += 8;
        if ((size_t)annonce > taille - position)
            break; // the peer went away mid-message
        if (annonce > 0)
        {
            const juce::MemoryBlock message (donnees + position, (size_t)annonce);
            connexion->messageReceived (message);
        }
        position += (size_t)annonce;
    }

    for (const char* id : velouta::IDS)
        if (!std::isfinite (processeur->parametres().getRawParameterValue (id)->load()))
            fuzz::echec ("un message a rendu une valeur de paramètre non finie");

    if (++nbEntrees % 256 == 0)
        fuzz::viderMessages();
    return 0;
}
