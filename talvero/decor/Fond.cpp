#include "Fond.h"

#include <algorithm>
#include <cmath>

namespace talvero::decor
{

Fond::Fond (const void* d, size_t taille)
    : donnees (d)
    , tailleDonnees (taille)
{
}

void Fond::poserOmbres (std::vector<Ombre> nouvelles)
{
    ombres = std::move (nouvelles);
    cache = {};
}

void Fond::dessiner (juce::Graphics& g, int largeur, int hauteur)
{
    const float echelle = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::roundToInt ((float)largeur * echelle);
    const int h = juce::roundToInt ((float)hauteur * echelle);
    if (w < 1 || h < 1)
        return;

    if (!cache.isValid() || cache.getWidth() != w || cache.getHeight() != h)
        reconstruire (w, h, echelle);

    juce::Graphics::ScopedSaveState etat (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (
        cache, juce::AffineTransform::scale ((float)largeur / (float)w, (float)hauteur / (float)h));
}

void Fond::reconstruire (int w, int h, float echelle)
{
    cache = juce::Image (juce::Image::ARGB, w, h, false);
    juce::Graphics g (cache);
    // The scaled picture only partly covers its last row and column: under them lies the flat
    // colour, never what the image's memory held before.
    g.fillAll (juce::Colour (couleurSecours));

    // Decoded for this backdrop alone, not through the framework's image cache: the cache's purge
    // timer then runs in the plug-in's framework, and the LV2 wrapper shuts that framework down
    // on the host's thread when the last instance goes, deleting the cache with its timer
    // running off the message thread (a Debug build asserts there).
    if (source.isNull())
        source =
            juce::ImageFileFormat::loadFrom (donnees, std::min<size_t> (tailleDonnees, 0x7fffffff));

    if (source.isValid())
    {
        const float sw = (float)source.getWidth();
        const float sh = (float)source.getHeight();
        const float f = std::max ((float)w / sw, (float)h / sh);
        g.drawImageTransformed (source,
                                juce::AffineTransform::scale (f).translated (
                                    ((float)w - sw * f) / 2.0f, ((float)h - sh * f) / 2.0f));
    }

    g.addTransform (juce::AffineTransform::scale (echelle));
    const juce::DropShadow ombre (juce::Colours::black.withAlpha ((juce::uint8)0x6b), 20, {0, 6});
    for (const auto& o : ombres)
    {
        juce::Path chemin;
        chemin.addRoundedRectangle (o.zone, o.rayon);
        ombre.drawForPath (g, chemin);
    }
}

} // namespace talvero::decor
