#pragma once

// What a saved state must look like before the framework's decoders and parser see it. A state
// comes from a session, a preset or a settings file someone else wrote; the framework's readers
// trust what they are given (a size prefix is allocated as announced, the XML reader recurses
// once per level, a document type's entities expand recursively), so every path that adopts a
// state goes through these checks first. A real state is seven elements two levels deep, a few
// hundred bytes: the bounds are far above it and far below what could hurt a host.

#include <juce_core/juce_core.h>

#include <string_view>

namespace velouta::etat
{

// The XML text of a state, in bytes, and the saved block that wraps it (magic, length, text and
// its final 0).
inline constexpr int tailleTexteMaximale = 256 * 1024;
inline constexpr int tailleBlocMaximale = tailleTexteMaximale + 9;
// A file holding a block, as the renderer's --state-in reads: room for any text form of it too.
inline constexpr juce::int64 tailleFichierMaximale = 1024 * 1024;
// Nesting levels of elements: the root and its parameters are two.
inline constexpr int profondeurMaximale = 8;

// Why a state is refused, in the words a user reads after "état refusé : "; empty when the
// check passed.
using Refus = juce::String;
// A reason written in the sources, which are UTF-8 (the framework reads a bare char* as ASCII).
inline Refus refus (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

// The framework's text form of a block (the decimal size, a dot, then its base-64 digits), as the
// LV2 state and the Standalone's settings file hold it. Decodes into `bloc` only when the size is
// a plain number within the bound and the digits hold exactly that many bytes; `bloc` is left
// empty otherwise. The bytes are read as they are: a host may hand over anything, and the
// framework's strings misbehave on what is not valid UTF-8.
Refus decoderTexte (std::string_view texte, juce::MemoryBlock& bloc);
Refus decoderTexte (const juce::String& texte, juce::MemoryBlock& bloc);

// The XML text of a state, before the framework's parser reads it: valid UTF-8 within the size
// bound, elements nested no deeper than the bound (counted in one pass, without recursion), no
// document type (its entities), no processing instruction beyond the leading declaration.
Refus verifierXml (std::string_view texte);

} // namespace velouta::etat
