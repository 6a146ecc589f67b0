#pragma once

// A file written under a temporary name beside its destination and renamed into place only once
// complete, so that a failed or interrupted run never leaves a half-written file behind. Several
// may be open at once, on any threads.

#include <juce_core/juce_core.h>

#include <string>

namespace velouta
{

class Temporaire
{
public:
    // A fresh hidden name in the destination's folder; nothing is created yet.
    explicit Temporaire (const juce::File& destination);
    ~Temporaire();

    // Renames the temporary file onto the destination; on failure `raison` says why and the
    // temporary file goes with the object.
    bool installer (std::string& raison);

    const juce::File destination;
    const juce::File fichier;

private:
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
