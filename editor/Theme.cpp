/*
 * Defines the two colour tables, the pointer that selects one of them, and the two font builders;
 * painting code reads colours through the pointer, so both tables must fill the same fields.
 */
#include "Theme.h"

namespace velouta
{

namespace
{
    // The top byte is alpha: 0x80e6f0ef is e6f0ef at 128/255, about half opaque.
    juce::Colour c (juce::uint32 argb)
    {
        return juce::Colour (argb);
    }
} // namespace

// Values bind to Palette's members by position, so inserting or reordering a member means editing
// both tables at the same place.
const Palette SOMBRE {
    c (0xff0e1514), c (0xff1b2827), c (0xff2a3a39), c (0xff2a3a39), c (0xffe6f0ef), c (0xffbfd0ce),
    c (0x8ce6f0ef), c (0x73e6f0ef), c (0x80e6f0ef), c (0x99e6f0ef), c (0x80e6f0ef), c (0xfff59e0b),
    c (0xff121b1a), c (0xff090e0d), c (0xff000000), c (0xffffffff), c (0xff0a1211), c (0xff030606),
    c (0x172ee6d0), c (0x302ee6d0), c (0xff95a5a2), c (0xff1a2423), c (0xfff1f5f4), c (0xff2ee6d0),
    c (0xffa7fff3), c (0xe6a7fff3), c (0xeb064a44), c (0xff2ee6d0), c (0xffa7fff3), c (0xff223030),
    c (0xffffffff), c (0xffa7fff3), c (0xff14c8b4)};

const Palette CLAIR {c (0xffffffff), c (0xffdddbe6), c (0xffcbc8d8), c (0xfff3f1f7), c (0xff17151f),
                     c (0xff4b485e), c (0xff6d6a80), c (0xff6d6a80), c (0xff6d6a80), c (0xff5c596f),
                     c (0xffb3afc2), c (0xff9a5a08), c (0xffffffff), c (0xfffaf9fc), c (0xffb9b6c6),
                     c (0xffffffff), c (0xffffffff), c (0xfffaf9fc), c (0x1f17151f), c (0x4d097a6e),
                     c (0xff6f7d7b), c (0xffe6e4ee), c (0xff17151f), c (0xff097a6e), c (0xff4b485e),
                     c (0xff097a6e), c (0xebe3f6f3), c (0xff12b8a6), c (0xff2ee6d0), c (0xffcfccd9),
                     c (0xff17151f), c (0xff12b8a6), c (0xff0a6b62)};

// Switching palettes moves only this address; a colour copied out earlier keeps its old value.
const Palette* paletteActuelle = &SOMBRE;

juce::Font police (float taille, bool gras)
{
    return juce::Font (taille, gras ? juce::Font::bold : juce::Font::plain);
}

juce::Font chasse (float taille, bool gras)
{
    // This constructor takes the style as a name, not as flags.
    return juce::Font (
        juce::Font::getDefaultMonospacedFontName(), gras ? "Bold" : "Regular", taille);
}

} // namespace velouta
