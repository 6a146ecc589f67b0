/*
 * Rebuilds the host's feature array as a new null-terminated one that carries exactly one
 * block-length option. The constructor first looks for the host's map, then copies features and
 * options across, sending each block length through lireEntier, and finally appends its own
 * entries. The finished list points into this object's own vectors and length member, so the
 * object must stay alive and in place while the list is read.
 */
#include "FonctionsHote.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velouta::lv2
{

namespace
{
    LV2_URID mapper (const LV2_URID_Map& carte, const char* uri)
    {
        return carte.map (carte.handle, uri);
    }

    template <typename T> T lire (const void* valeur)
    {
        // Copied bytewise because an untyped option pointer promises no alignment for T.
        T v;
        std::memcpy (&v, valeur, sizeof v);
        return v;
    }

    bool estUne (const LV2_Feature* f, const char* uri)
    {
        return std::strcmp (f->URI, uri) == 0;
    }
} // namespace

std::optional<int64_t> FonctionsHote::lireEntier (const LV2_Options_Option& option,
                                                  const LV2_URID_Map& carte)
{
    if (option.value == nullptr)
        return std::nullopt;
    // The size, not the type, picks the width read: an atom:Int of 8 bytes is read as 64 bits.
    const bool entier = option.type == mapper (carte, LV2_ATOM__Int) ||
                        option.type == mapper (carte, LV2_ATOM__Long);
    if (entier && option.size == sizeof (int32_t))
        return lire<int32_t> (option.value);
    if (entier && option.size == sizeof (int64_t))
        return lire<int64_t> (option.value);

    const auto arrondi = [] (double v) -> std::optional<int64_t>
    {
        // Casting NaN, an infinity or a huge value to an integer would give no meaningful length;
        // 512.4 gives 512.
        if (!std::isfinite (v) || std::abs (v) > 1.0e15)
            return std::nullopt;
        return static_cast<int64_t> (std::llround (v));
    };
    if (option.type == mapper (carte, LV2_ATOM__Float) && option.size == sizeof (float))
        return arrondi (lire<float> (option.value));
    if (option.type == mapper (carte, LV2_ATOM__Double) && option.size == sizeof (double))
        return arrondi (lire<double> (option.value));
    return std::nullopt;
}

FonctionsHote::FonctionsHote (const LV2_Feature* const* hote, const LV2_URID_Map& carte)
{
    const LV2_URID cleBloc = mapper (carte, LV2_BUF_SIZE__maxBlockLength);
    bool carteDeLHote = false;
    // A separate pass, since the options may come before the map in the host's array.
    for (auto f = hote; f != nullptr && *f != nullptr; ++f)
        carteDeLHote = carteDeLHote || estUne (*f, LV2_URID__map);
    // Without its map, a host's option keys and types are numbers nobody can read.
    if (!carteDeLHote)
        fonctions.push_back ({LV2_URID__map, const_cast<LV2_URID_Map*> (&carte)});

    for (auto f = hote; f != nullptr && *f != nullptr; ++f)
    {
        if (estUne (*f, LV2_BUF_SIZE__boundedBlockLength) ||
            (estUne (*f, LV2_OPTIONS__options) && !carteDeLHote))
            continue;
        if (!estUne (*f, LV2_OPTIONS__options))
        {
            fonctions.push_back (**f);
            continue;
        }
        for (auto o = static_cast<const LV2_Options_Option*> ((*f)->data);
             o != nullptr && o->key != 0;
             ++o)
        {
            // Zero, negative or unreadable lengths leave the current value, at first 8192; 100000
            // becomes 65536.
            if (o->key != cleBloc)
                options.push_back (*o);
            else if (const auto n = lireEntier (*o, carte); n.has_value() && *n > 0)
                longueurBloc = static_cast<int32_t> (std::min<int64_t> (*n, blocPlafond));
        }
    }

    options.push_back ({LV2_OPTIONS_INSTANCE,
                        0,
                        cleBloc,
                        sizeof (int32_t),
                        mapper (carte, LV2_ATOM__Int),
                        &longueurBloc});
    options.push_back ({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    // Taken only after the last push_back, since growth would move the options; the pointers to
    // fonctions below wait for the same reason.
    fonctions.push_back ({LV2_OPTIONS__options, options.data()});
    fonctions.push_back ({LV2_BUF_SIZE__boundedBlockLength, nullptr});

    for (const auto& f : fonctions)
        pointeurs.push_back (&f);
    pointeurs.push_back (nullptr);
}

} // namespace velouta::lv2
