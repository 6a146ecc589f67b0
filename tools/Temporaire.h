#pragma once

// A file written under a temporary name beside its destination and renamed into place only once
// complete, so that a failed or interrupted run never leaves a half-written file behind. Several
// may be open at once, on any threads and in several processes aimed at one destination: each
// has its own unpredictable name, created exclusively and never through a link.

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace velouta
{

class Temporaire
{
public:
    // Creates the file in the destination's folder, after removing there the temporary files of
    // runs that were killed before they could clean up. On failure ouvert() is false and
    // raison() says why.
    explicit Temporaire (const juce::File& destination);
    ~Temporaire();

    bool ouvert() const { return descripteur >= 0; }
    const std::string& raison() const { return panne; }
    const juce::File& fichier() const { return chemin; }

    // A stream writing into the file, for a writer to own; it must not outlive this object. Its
    // failures (a full disk) show in echecEcriture() and raison().
    std::unique_ptr<juce::OutputStream> flux();
    bool echecEcriture() const { return ecritureEchouee; }

    // Whether the name still holds the file written here: not removed or replaced meanwhile.
    bool intact (std::string& raison) const;

    // Renames the temporary file onto the destination; on failure `raison` says why and the
    // temporary file goes with the object.
    bool installer (std::string& raison);

    const juce::File destination;

private:
    friend class FluxTemporaire;
    void echecDEcriture (int erreur);

    juce::File chemin;
    int descripteur = -1;
    std::string panne;
    bool ecritureEchouee = false;
    bool installe = false;
    int emplacement = -1; // the slot the interruption handler knows it by, or -1

    JUCE_DECLARE_NON_COPYABLE (Temporaire)
};

// Writes the bytes through a Temporaire: the destination either gets all of them or is left
// as it was, and `raison` says why.
bool ecrireEnEntier (const juce::File& destination,
                     const void* octets,
                     size_t taille,
                     std::string& raison);

} // namespace velouta
