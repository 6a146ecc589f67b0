#pragma once

// The seven settings as LV2 control input ports, for the hosts that speak only control ports
// (PipeWire's filter chain, ffmpeg, Audacity's controls). A port is an input the host owns and
// rewrites whenever it likes, while the same settings also move from the window, the host's patch
// messages, the Auto and a restored state. So a port's value reaches its setting only when the
// host changed it: a port left alone never undoes a setting made elsewhere.

#include "../../processor/Parametres.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace velouta::lv2
{

class PortsReglages
{
public:
    static constexpr std::size_t nombre = nbParametres;

    // The ports take the indices from premierIndex on, in the parameter table's order.
    explicit PortsReglages (uint32_t premierIndex, const Table& table = PARAMETRES)
        : premier (premierIndex)
    {
        // Until the host writes one, a port holds the default its description announces.
        for (std::size_t i = 0; i < nombre; ++i)
            vus[i] = table[i].defaut;
    }

    // False when the index is not one of these ports.
    bool connecter (uint32_t index, const void* donnees)
    {
        if (index < premier || index - premier >= nombre)
            return false;
        ports[index - premier] = static_cast<const float*> (donnees);
        return true;
    }

    // A restored state holds every setting, the ports' saved values included or since
    // overridden: the values the ports hold at the next run count as already applied.
    void apresRestauration() { resynchroniser.store (true); }

    // Calls appliquer (indice, valeur) for each port whose value changed since the last call.
    template <typename Appliquer> void lire (Appliquer&& appliquer)
    {
        const bool seulementNoter = resynchroniser.exchange (false);
        for (std::size_t i = 0; i < nombre; ++i)
        {
            if (ports[i] == nullptr)
                continue;
            const float valeur = *ports[i];
            if (!std::isfinite (valeur) || valeur == vus[i])
                continue;
            vus[i] = valeur;
            if (!seulementNoter)
                appliquer (i, valeur);
        }
    }

private:
    const uint32_t premier;
    std::array<const float*, nombre> ports {};
    std::array<float, nombre> vus {};
    std::atomic<bool> resynchroniser {false};
};

} // namespace velouta::lv2
