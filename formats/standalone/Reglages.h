#pragma once

// The Standalone's settings file, checked before the framework's Standalone reads it. The
// framework's holder decodes the saved plug-in state (its text form's size is allocated as
// announced, so "-5.AAAA" aborts the program) and its properties file parses whatever lies at
// the settings path (a named pipe blocks it, a huge file is read whole): a bad file then stops
// the Standalone at every launch, and the user cannot even start it again to reset it. What
// would hurt is put aside here first, a copy kept for the user, and the Standalone starts on
// defaults instead.

#include <juce_data_structures/juce_data_structures.h>

namespace velouta::autonome
{

// Why the settings are refused, in the words a user reads in brackets; empty when they pass.
using Refus = juce::String;

// The key under which the framework's holder keeps the plug-in's state.
inline constexpr const char* cleEtat = "filterState";

// The whole file, before the framework's properties file opens it: absent, or a regular file
// within etat::tailleFichierMaximale holding a properties document whose XML passes
// etat::verifierXml. That check's own text bound (256 Kio) is then the one that counts: a real
// settings file is about a kilobyte.
Refus verifierFichier (const juce::File& fichier);

// The plug-in's state in its text form, as the framework's holder would decode and adopt it.
Refus verifierEtat (const juce::String& texte);

// Where a refused file's copy goes, beside it, without replacing an earlier one.
juce::File placeCopie (const juce::File& fichier);

// What the user reads when settings were refused, kept under `copie` (or not, when `gardee` is
// false).
juce::String messageRefus (const juce::String& application,
                           const Refus& refus,
                           const juce::File& copie,
                           bool gardee);

// Puts aside what the framework could not read safely, before it reads anything: a refused file
// is moved beside itself; a refused plug-in state is copied with its file, then removed from
// the settings (the audio device's setup and the rest stay). Returns the message to show, empty
// when nothing was refused.
class Garde
{
public:
    Garde (juce::ApplicationProperties& proprietes, juce::String application);

    juce::String verifier();
    // False when a refused file could not be moved aside: the framework must not open it.
    bool fichierUtilisable() const { return utilisable; }

private:
    juce::String ecarterFichier (const Refus& refus);
    juce::String ecarterEtat (juce::PropertiesFile& reglages, const Refus& refus);

    juce::ApplicationProperties& proprietes;
    juce::String application;
    juce::File fichier;
    bool utilisable = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Garde)
};

} // namespace velouta::autonome
