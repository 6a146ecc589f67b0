#pragma once

// The seven parameters' facts, written once: the host's layout, the snapshot's rounding, the
// engine's clamps, the renderer, the editor's knobs and the Auto all read them from here. Plain
// C++, so that the engine, which knows nothing of the plug-in framework, can read it too.
//
// Each consumer takes the table as an argument defaulting to PARAMETRES, so that a changed copy
// can be handed to it and shown to reach it.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velouta
{

// How a value reads; it also decides the parameter's kind (a choice, a switch or a number).
enum class TexteValeur
{
    signeUneDecimale, // "+3.5", "0.0", "-20.0"
    uneDecimale,      // "8.0"
    entier,           // "6000"
    choix,            // the choice's own text
    interrupteur      // the framework's on/off text
};

// Where the knob's mid-travel lies.
enum class Courbe
{
    lineaire,
    moyenneGeometrique // the geometric mean of the range: equal ratios for equal turns
};

struct Parametre
{
    const char* id;
    const char* nom;   // the host's name
    const char* unite; // "" when none
    float min;
    float max;
    float pas; // 0 for a choice or a switch
    Courbe courbe;
    float defaut;
    TexteValeur texte;
    std::array<const char*, 2> choix; // a choice's texts, index 0 first
    // The value at which it leaves the sound as it came, which the bypass sets; none where the
    // neutral values of the others make its own indifferent.
    std::optional<float> neutre;
};

inline constexpr std::size_t nbParametres = 7;
using Table = std::array<Parametre, nbParametres>;

// In snapshot order: the order of the fields of Reglages and of the host's parameter list.
// clang-format off
inline constexpr Table PARAMETRES {{
    // id         nom          unite min      max       pas   courbe                      defaut   texte                          choix             neutre
    {"seuil",     "Threshold", "dB", -50.0f,     0.0f, 0.1f, Courbe::lineaire,           -20.0f,  TexteValeur::signeUneDecimale, {},                {}},
    {"frequence", "Frequency", "Hz", 2000.0f, 12000.0f, 1.0f, Courbe::moyenneGeometrique, 6000.0f, TexteValeur::entier,           {},               {}},
    {"plage",     "Range",     "dB",   0.0f,    20.0f, 0.1f, Courbe::lineaire,             8.0f,  TexteValeur::uneDecimale,      {},                0.0f},
    {"mode",      "Mode",      "",     0.0f,     1.0f, 0.0f, Courbe::lineaire,             0.0f,  TexteValeur::choix,            {"Split", "Wide"}, {}},
    {"ecoute",    "Listen",    "",     0.0f,     1.0f, 0.0f, Courbe::lineaire,             0.0f,  TexteValeur::interrupteur,     {},                0.0f},
    {"sortie",    "Output",    "dB", -12.0f,    12.0f, 0.1f, Courbe::lineaire,             0.0f,  TexteValeur::signeUneDecimale, {},                0.0f},
    {"mix",       "Mix",       "%",    0.0f,   100.0f, 1.0f, Courbe::lineaire,           100.0f,  TexteValeur::entier,           {},                100.0f},
}};
// clang-format on

// The position of an identifier in the table; consumers that handle one parameter by its meaning
// find it here rather than by a number of their own.
constexpr std::size_t indice (std::string_view id)
{
    for (std::size_t i = 0; i < nbParametres; ++i)
        if (id == PARAMETRES[i].id)
            return i;
    return nbParametres;
}

inline constexpr std::size_t iSeuil = indice ("seuil");
inline constexpr std::size_t iFrequence = indice ("frequence");
inline constexpr std::size_t iPlage = indice ("plage");
inline constexpr std::size_t iMode = indice ("mode");
inline constexpr std::size_t iEcoute = indice ("ecoute");
inline constexpr std::size_t iSortie = indice ("sortie");
inline constexpr std::size_t iMix = indice ("mix");
static_assert (iMix < nbParametres, "every identifier above is in the table");

// The parameter identifiers, in table order.
inline constexpr std::array<const char*, nbParametres> IDS = []
{
    std::array<const char*, nbParametres> ids {};
    for (std::size_t i = 0; i < nbParametres; ++i)
        ids[i] = PARAMETRES[i].id;
    return ids;
}();

constexpr bool estNombre (const Parametre& p)
{
    return p.texte != TexteValeur::choix && p.texte != TexteValeur::interrupteur;
}

// A choice's text as the command line and the renderer's JSON report spell it: in lower case.
inline std::string motDuChoix (const Parametre& p, std::size_t k)
{
    std::string mot = p.choix[k];
    std::transform (mot.begin(),
                    mot.end(),
                    mot.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return mot;
}

// The value at mid-travel, when the curve is not linear.
inline std::optional<float> centreCourbe (const Parametre& p)
{
    if (p.courbe == Courbe::moyenneGeometrique)
        return static_cast<float> (std::sqrt (static_cast<double> (p.min) * p.max));
    return std::nullopt;
}

} // namespace velouta
