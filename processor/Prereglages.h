#pragma once

// The factory presets, written once: the LV2 bundle's presets, the VST3's preset files, the
// renderer's --preset and the README's table are all made from this table. Each is a starting
// point measured on real voices (the README says how), not a guess.

#include "Parametres.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velouta
{

struct Prereglage
{
    const char* id;    // ASCII, for file names, the LV2 preset's URI and the renderer's --preset
    const char* nom;   // what hosts' preset menus show, in the interface's language
    const char* usage; // what it is for, one line
    std::array<float, nbParametres> valeurs; // in the parameters' table order
};

// clang-format off
inline constexpr std::array<Prereglage, 8> PREREGLAGES {{
    // id                   nom                              usage                                                                    seuil  frequence plage mode ecoute sortie mix
    {"parlee-grave",        "Voix parlée grave",             "une voix d'homme parlée : les « ch » et les « s » dès 4 kHz",              {-8.0f, 4000.0f,  7.0f, 0.0f, 0.0f, 0.0f, 100.0f}},
    {"parlee-aigue",        "Voix parlée aiguë",             "une voix de femme ou d'enfant parlée : les « s » au-dessus de 6 kHz",      {-8.0f, 6500.0f,  7.0f, 0.0f, 0.0f, 0.0f, 100.0f}},
    {"chantee",             "Voix chantée",                  "une voix chantée : seuls les « s » les plus aigus baissent, l'éclat reste", {-7.0f, 7500.0f,  6.0f, 0.0f, 0.0f, 0.0f, 100.0f}},
    {"podcast-doux",        "Podcast en douceur",            "une retouche légère pour la parole, qu'on n'entend pas",                   {-5.0f, 5500.0f,  4.0f, 0.0f, 0.0f, 0.0f, 100.0f}},
    {"voix-dure",           "Voix dure (Wide)",              "une voix dure partout : toute la voix baisse à chaque « s »",              {-6.0f, 5000.0f,  5.0f, 1.0f, 0.0f, 0.0f, 100.0f}},
    {"micro-direct",        "Micro en direct",               "un micro en direct ou en streaming, pour toute voix : les « s » dès 5 kHz", {-6.0f, 5000.0f,  5.0f, 0.0f, 0.0f, 0.0f, 100.0f}},
    {"sifflantes-fortes",   "Sifflantes très fortes",        "une voix très sifflante : jusqu'à 10 dB de moins sur les « s »",           {-12.0f, 5000.0f, 10.0f, 0.0f, 0.0f, 0.0f, 100.0f}},
    {"ecoute",              "Écoute : trouver la fréquence", "n'entendre que la bande aiguë pour placer Frequency, puis couper Listen",   {-7.0f, 6000.0f,  6.0f, 0.0f, 1.0f, 0.0f, 100.0f}},
}};
// clang-format on

// A preset by its identifier, or nothing.
constexpr std::optional<std::size_t> indicePrereglage (std::string_view id)
{
    for (std::size_t i = 0; i < PREREGLAGES.size(); ++i)
        if (id == PREREGLAGES[i].id)
            return i;
    return std::nullopt;
}

// Every value lies in its parameter's range: a preset is a setting a host could have saved.
constexpr bool prereglagesDansLeursPlages()
{
    for (const auto& p : PREREGLAGES)
        for (std::size_t i = 0; i < nbParametres; ++i)
            if (p.valeurs[i] < PARAMETRES[i].min || p.valeurs[i] > PARAMETRES[i].max)
                return false;
    return true;
}
static_assert (prereglagesDansLeursPlages(), "every preset value lies in its parameter's range");

} // namespace velouta
