// The renderer on any input file: WAV, AIFF and FLAC that are truncated, lie about their sizes
// or are not audio at all. It must answer with a result, never crash or hang, and a success must
// leave an output file behind while a failure leaves nothing.

#include "Fuzz.h"

#include "processor/PluginProcessor.h"
#include "tools/Rendu.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
juce::File dossier;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::demarrerJuce();
    dossier = juce::File::createTempFile ("velouta-fuzz-rendu");
    dossier.createDirectory();
    // One processor made and dropped first, so that the framework's own statics exist before the
    // shutdown below is registered and are destroyed after it.
    std::make_unique<VeloutaProcessor>().reset();
    std::atexit (
        []
        {
            dossier.deleteRecursively();
            fuzz::arreterJuce();
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    const auto entree = dossier.getChildFile ("entree.wav");
    const auto sortie = dossier.getChildFile ("sortie.wav");
    entree.replaceWithData (donnees, taille);
    sortie.deleteFile();

    velouta::Options options;
    options.entree = entree.getFullPathName().toStdString();
    options.sortie = sortie.getFullPathName().toStdString();
    const auto r = velouta::rendre (options);

    if (r.code != 0 && r.code != velouta::codeErreurFichier)
        fuzz::echec ("code de retour inattendu pour un fichier d'entrée");
    if ((r.code == 0) != sortie.existsAsFile())
        fuzz::echec ("la sortie existe après un échec, ou manque après un succès");
    // An empty input is no file at all: the framework deletes rather than writes it.
    const int autres = dossier.getNumberOfChildFiles (juce::File::findFiles, "*") -
                       (entree.existsAsFile() ? 1 : 0);
    if (autres != (r.code == 0 ? 1 : 0))
        fuzz::echec ("un fichier temporaire est resté");
    return 0;
}
