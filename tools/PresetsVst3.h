#pragma once

// The VST3's factory preset files as hosts find them: the name each one is written under, shared
// by the program that writes them and the tests that read them back.

#include "processor/Prereglages.h"

#include <string>

namespace velouta
{

// VST3 hosts on Linux list a preset file under its own name (Ardour 7.3 shows the name without
// ".vstpreset"), so the file carries the preset's name, in the interface's language. Two
// characters cannot stand in it as they are: '/' separates folders, and Ardour 7.3 addresses a
// preset file as "VST3-S:<class>:<name>" and loads only an address that splits at ':' into exactly
// three parts, so a name holding a colon is listed but never loads. Each takes a sign that reads
// the same.
inline std::string fichierPresetVst3 (const Prereglage& p)
{
    std::string nom;
    for (const char* c = p.nom; *c != '\0'; ++c)
    {
        if (*c == ':')
            nom += "\u2236"; // RATIO
        else if (*c == '/')
            nom += "\u2215"; // DIVISION SLASH
        else
            nom += *c;
    }
    return nom + ".vstpreset";
}

} // namespace velouta
