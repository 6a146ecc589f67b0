#include "Reglages.h"

#include "../../processor/EtatSur.h"
#include "../../processor/PluginProcessor.h"

#include <filesystem>
#include <string_view>

namespace velouta::autonome
{

namespace
{
    // The properties file's root element (juce::PropertiesFile's XML form).
    constexpr const char* racineReglages = "PROPERTIES";

    // Only the type is asked, never the content: opening a named pipe would block until a
    // writer comes.
    Refus verifierType (const juce::File& fichier, bool& absent)
    {
        namespace fs = std::filesystem;
        std::error_code erreur;
        const auto statut = fs::status (fichier.getFullPathName().toStdString(), erreur);
        absent = statut.type() == fs::file_type::not_found;
        if (absent)
            return {};
        if (erreur)
            return "fichier inaccessible";
        if (!fs::is_regular_file (statut))
            return "ce n'est pas un fichier ordinaire";
        return {};
    }

    // One byte past the bound is enough to know it is exceeded, however the file grows meanwhile.
    Refus lireBorne (const juce::File& fichier, juce::MemoryBlock& contenu)
    {
        juce::FileInputStream flux (fichier);
        if (!flux.openedOk())
            return "fichier illisible";
        flux.readIntoMemoryBlock (contenu, etat::tailleFichierMaximale + 1);
        if ((juce::int64)contenu.getSize() > etat::tailleFichierMaximale)
            return "fichier de plus de " +
                   juce::String (etat::tailleFichierMaximale / (1024 * 1024)) + " Mio";
        return {};
    }
} // namespace

Refus verifierFichier (const juce::File& fichier)
{
    bool absent = false;
    if (auto refus = verifierType (fichier, absent); refus.isNotEmpty() || absent)
        return refus;
    juce::MemoryBlock contenu;
    if (auto refus = lireBorne (fichier, contenu); refus.isNotEmpty())
        return refus;
    // The framework's properties file parses with the same recursive reader as a state.
    const std::string_view texte (static_cast<const char*> (contenu.getData()), contenu.getSize());
    if (auto refus = etat::verifierXml (texte); refus.isNotEmpty())
        return refus;
    const auto xml = juce::parseXML (contenu.toString());
    if (xml == nullptr || !xml->hasTagName (racineReglages))
        return etat::refus ("ce n'est pas un fichier de réglages");
    return {};
}

Refus verifierEtat (const juce::String& texte)
{
    juce::MemoryBlock bloc;
    if (auto refus = etat::decoderTexte (texte, bloc); refus.isNotEmpty())
        return refus;
    juce::String raison;
    if (VeloutaProcessor::lireEtat (bloc.getData(), (int)bloc.getSize(), raison) == nullptr)
        return raison;
    return {};
}

juce::File placeCopie (const juce::File& fichier)
{
    const auto copie = fichier.getSiblingFile (fichier.getFileName() + ".refuse");
    return copie.exists() ? copie.getNonexistentSibling (false) : copie;
}

juce::String messageRefus (const juce::String& application,
                           const Refus& refus,
                           const juce::File& copie,
                           bool gardee)
{
    const auto u = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };
    const auto chemin = u ("« ") + copie.getFullPathName() + u (" »");
    return u ("Réglages enregistrés illisibles (") + refus + ") : " + application +
           u (" démarre avec les réglages par défaut. L'ancien fichier ") +
           (gardee ? u ("est gardé sous ") : u ("n'a pas pu être gardé sous ")) + chemin + ".";
}

Garde::Garde (juce::ApplicationProperties& p, juce::String nom)
    : proprietes (p)
    , application (std::move (nom))
    , fichier (p.getStorageParameters().getDefaultFile())
{
}

juce::String Garde::verifier()
{
    if (auto refus = verifierFichier (fichier); refus.isNotEmpty())
        return ecarterFichier (refus);
    auto* reglages = proprietes.getUserSettings();
    if (reglages == nullptr)
        return {};
    // The "common" settings the framework sets as their fallback are this very file again (on
    // Linux the folder "~/.config" stays under the home for all users too): a key removed here
    // would come back from that stale second copy.
    reglages->setFallbackPropertySet (nullptr);
    if (!reglages->containsKey (cleEtat))
        return {};
    if (auto refus = verifierEtat (reglages->getValue (cleEtat)); refus.isNotEmpty())
        return ecarterEtat (*reglages, refus);
    return {};
}

juce::String Garde::ecarterFichier (const Refus& refus)
{
    const auto copie = placeCopie (fichier);
    utilisable = fichier.moveFileTo (copie);
    return messageRefus (application, refus, copie, utilisable);
}

juce::String Garde::ecarterEtat (juce::PropertiesFile& reglages, const Refus& refus)
{
    const auto copie = placeCopie (fichier);
    const bool gardee = fichier.copyFileTo (copie);
    reglages.removeValue (cleEtat);
    // Written at once: the refused state must not come back if this run ends before it saves.
    reglages.saveIfNeeded();
    return messageRefus (application, refus, copie, gardee);
}

} // namespace velouta::autonome
