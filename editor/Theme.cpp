/*
 * Defines the editor's two colour palettes, the pointer to the one in force and the two font
 * helpers. Widgets paint through the pointer, while the window's header and status strip read
 * SOMBRE directly, so editing SOMBRE shows even under the light palette.
 */
#include "Theme.h"

namespace velouta
{

namespace
{
    // Takes alpha, red, green, blue from the high byte down: 0x8ce6f0ef has alpha 0x8c, 140 of
    // 255, about 55%.
    juce::Colour c (juce::uint32 argb)
    {
        return juce::Colour (argb);
    }
} // namespace

// Entries must keep the order of Palette's fields. One left out still compiles and becomes
// transparent black, so add each new field to both palettes.
const Palette SOMBRE {
    .surface = c (0xff0e1514),
    .cadre = c (0xff1b2827),
    .contour = c (0xff2a3a39),
    .surfaceSurvol = c (0xff2a3a39),
    .texte = c (0xffe6f0ef),
    .texteSecondaire = c (0xffbfd0ce),
    .texteDiscret = c (0x8ce6f0ef),
    .legendeNiveau = c (0x73e6f0ef),
    .legendeFrequence = c (0x80e6f0ef),
    .titreEcran = c (0x99e6f0ef),
    .graduation = c (0x80e6f0ef),
    .attention = c (0xfff59e0b),
    .panneauHaut = c (0xff121b1a),
    .panneauBas = c (0xff090e0d),
    .ombre = c (0xff000000),
    .reflet = c (0xffffffff),
    .ecranHaut = c (0xff0a1211),
    .ecranBas = c (0xff030606),
    .grille = c (0x172ee6d0),
    .grilleForte = c (0x302ee6d0),
    .voix = c (0xff95a5a2),
    .piste = c (0xff1a2423),
    .texteEcran = c (0xfff1f5f4),
    .accent = c (0xff2ee6d0),
    .accentNeutre = c (0xffa7fff3),
    .texteActif = c (0xe6a7fff3),
    .bulle = c (0xeb064a44),
    .voyant = c (0xff2ee6d0),
    .voyantVif = c (0xffa7fff3),
    .voyantEteint = c (0xff223030),
    .logoTexte = c (0xffffffff),
    .logoDebut = c (0xffa7fff3),
    .logoFin = c (0xff14c8b4),
};

// Opaque except for grille, grilleForte and bulle, which let what is under them show through.
const Palette CLAIR {
    .surface = c (0xffffffff),
    .cadre = c (0xffdddbe6),
    .contour = c (0xffcbc8d8),
    .surfaceSurvol = c (0xfff3f1f7),
    .texte = c (0xff17151f),
    .texteSecondaire = c (0xff4b485e),
    .texteDiscret = c (0xff6d6a80),
    .legendeNiveau = c (0xff6d6a80),
    .legendeFrequence = c (0xff6d6a80),
    .titreEcran = c (0xff5c596f),
    .graduation = c (0xffb3afc2),
    .attention = c (0xff9a5a08),
    .panneauHaut = c (0xffffffff),
    .panneauBas = c (0xfffaf9fc),
    .ombre = c (0xffb9b6c6),
    .reflet = c (0xffffffff),
    .ecranHaut = c (0xffffffff),
    .ecranBas = c (0xfffaf9fc),
    .grille = c (0x1f17151f),
    .grilleForte = c (0x4d097a6e),
    .voix = c (0xff6f7d7b),
    .piste = c (0xffe6e4ee),
    .texteEcran = c (0xff17151f),
    .accent = c (0xff097a6e),
    .accentNeutre = c (0xff4b485e),
    .texteActif = c (0xff097a6e),
    .bulle = c (0xebe3f6f3),
    .voyant = c (0xff12b8a6),
    .voyantVif = c (0xff2ee6d0),
    .voyantEteint = c (0xffcfccd9),
    .logoTexte = c (0xff17151f),
    .logoDebut = c (0xff12b8a6),
    .logoFin = c (0xff0a6b62),
};

// VeloutaEditor::calqueA compares this address to detect a change, so switch palettes by pointing
// elsewhere.
const Palette* paletteActuelle = &SOMBRE;

juce::Font police (float taille, bool gras)
{
    return juce::Font (taille, gras ? juce::Font::bold : juce::Font::plain);
}

juce::Font chasse (float taille, bool gras)
{
    // Unlike police(), this names the face, so weight is passed as a style name and the height
    // comes last.
    return juce::Font (
        juce::Font::getDefaultMonospacedFontName(), gras ? "Bold" : "Regular", taille);
}

} // namespace velouta
