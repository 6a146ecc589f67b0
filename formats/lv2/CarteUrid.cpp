#include "CarteUrid.h"

namespace velouta::lv2
{

CarteUrid::CarteUrid()
    : fonctionCarte {this, mapper}
{
    // What the wrapper and the layer map fits without growing while the instance is built.
    uris.reserve (128);
}

LV2_URID CarteUrid::chercher (const char* uri) const
{
    for (std::size_t k = 0; k < uris.size(); ++k)
        if (uris[k] == uri)
            return static_cast<LV2_URID> (k + 1);
    return 0;
}

LV2_URID CarteUrid::mapper (LV2_URID_Map_Handle h, const char* uri)
{
    auto& c = *static_cast<CarteUrid*> (h);
    if (uri == nullptr)
        return 0;
    if (const auto id = c.chercher (uri); id != 0 || c.fige.load (std::memory_order_acquire))
        return id;
    c.uris.emplace_back (uri);
    return static_cast<LV2_URID> (c.uris.size());
}

} // namespace velouta::lv2
