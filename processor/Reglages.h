#pragma once

// The settings snapshot the audio path, the display and the analysis share. Plain C++ so that the
// engine, which knows nothing of the plug-in framework, can take it as its input.

#include "Parametres.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>
#include <variant>
#include <vector>

namespace velouta
{

struct Reglages
{
    // Each field is a multiple of its parameter's step.
    float seuil = PARAMETRES[iSeuil].defaut;                // dB
    float frequence = PARAMETRES[iFrequence].defaut;        // Hz
    float plage = PARAMETRES[iPlage].defaut;                // dB
    int mode = static_cast<int> (PARAMETRES[iMode].defaut); // an index into the row's choices
    bool ecoute = PARAMETRES[iEcoute].defaut > 0.5f;        // the detector's band, heard alone
    float sortie = PARAMETRES[iSortie].defaut;              // dB
    float mix = PARAMETRES[iMix].defaut;                    // %

    bool operator== (const Reglages&) const = default;
};

// Each row's field, in table order: whatever treats the settings alike (rounding, copying,
// writing them out) loops over the table through this list instead of naming seven fields.
using Champ = std::variant<float Reglages::*, int Reglages::*, bool Reglages::*>;

inline constexpr std::array<Champ, nbParametres> CHAMPS {{
    &Reglages::seuil,
    &Reglages::frequence,
    &Reglages::plage,
    &Reglages::mode,
    &Reglages::ecoute,
    &Reglages::sortie,
    &Reglages::mix,
}};

// Row i's field in the table's units: a choice's index, a switch's 0 or 1.
constexpr float valeur (const Reglages& r, std::size_t i)
{
    return std::visit ([&r] (auto champ) { return static_cast<float> (r.*champ); }, CHAMPS[i]);
}

// Stores v, in the table's units, into row i's field; a choice takes the nearest index and a
// switch is on above one half, as the host's values are read.
constexpr void fixer (Reglages& r, std::size_t i, float v)
{
    std::visit (
        [&r, v]<class T> (T Reglages::*champ)
        {
            if constexpr (std::is_same_v<T, bool>)
                r.*champ = v > 0.5f;
            else if constexpr (std::is_same_v<T, int>)
                r.*champ = static_cast<int> (v < 0.0f ? v - 0.5f : v + 0.5f);
            else
                r.*champ = v;
        },
        CHAMPS[i]);
}

namespace detail
{
    // Converts to any field's type; only ever named in unevaluated aggregate initialisations.
    struct NImporteQuoi
    {
        template <class T> constexpr operator T() const;
    };

    // How many fields an aggregate has: the most initialisers it accepts.
    template <class T, class... A> constexpr std::size_t nbChamps()
    {
        if constexpr (requires { T {A {}..., NImporteQuoi {}}; })
            return nbChamps<T, A..., NImporteQuoi>();
        else
            return sizeof...(A);
    }

    constexpr bool memeChamp (const Champ& a, const Champ& b)
    {
        return a.index() == b.index() &&
               std::visit ([&b] (auto pa) { return pa == std::get<decltype (pa)> (b); }, a);
    }

    // A choice is held as an index, a switch as a bool, a number as a float; no row is left
    // without a field, and no field serves two rows.
    constexpr bool champsConformes (const Table& t)
    {
        for (std::size_t i = 0; i < t.size(); ++i)
        {
            const auto attendu = t[i].texte == TexteValeur::choix          ? 1u
                                 : t[i].texte == TexteValeur::interrupteur ? 2u
                                                                           : 0u;
            if (CHAMPS[i].index() != attendu)
                return false;
            if (std::visit ([] (auto p) { return p == nullptr; }, CHAMPS[i]))
                return false;
            for (std::size_t j = 0; j < i; ++j)
                if (memeChamp (CHAMPS[i], CHAMPS[j]))
                    return false;
        }
        return true;
    }
} // namespace detail

static_assert (detail::nbChamps<Reglages>() == nbParametres,
               "Reglages has one field per row of PARAMETRES: add the row, or the field");
static_assert (detail::champsConformes (PARAMETRES),
               "each row of PARAMETRES has its own field in CHAMPS, of its kind's type "
               "(choice: int, switch: bool, number: float)");

// Rounds the seven raw (real-unit) parameter values, given in IDS order, into a snapshot.
// Reads each value once and takes no lock: safe on the audio thread.
// A missing pointer reads as the parameter's default.
Reglages lireReglages (const std::vector<std::atomic<float>*>& valeursBrutes,
                       const Table& table = PARAMETRES);

// The same rounding on plain values, for callers that hold them already.
Reglages arrondirReglages (const std::array<float, nbParametres>& valeurs,
                           const Table& table = PARAMETRES);

// Every row at its default, rounded as the host's values are.
Reglages reglagesParDefaut (const Table& table = PARAMETRES);

// r with every row that has a neutral value set to it: what the bypass runs the engine with, so
// that the output keeps its latency and the sound comes out as it came in. Safe on the audio
// thread.
Reglages neutraliser (Reglages r, const Table& table = PARAMETRES);

} // namespace velouta
