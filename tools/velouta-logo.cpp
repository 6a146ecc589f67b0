// Produces the wordmark's outline once, from a font file, as SVG path data the editor parses at
// run time: the program then looks the same whatever fonts the user's system has.
//
//     velouta-logo <police.otf> <sortie.h>
//
// The outline is in font design units: baseline at y = 0, capitals 750 high (measured on the
// "V", which neither overshoots nor descends), leftmost point at x = 73. It fails when the word
// would reach past x = 4916, where the header's subtitle would come too close.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
constexpr float hauteurCapitales = 750.0f;
constexpr float gauche = 73.0f;
constexpr float droiteMax = 4916.0f;

juce::Path contour (const juce::Font& police, const juce::String& texte)
{
    juce::GlyphArrangement lettres;
    lettres.addLineOfText (police, texte, 0.0f, 0.0f);
    juce::Path p;
    lettres.createPath (p);
    return p;
}

juce::String nombre (float v)
{
    return juce::String (juce::roundToInt (v));
}

juce::String versSvg (const juce::Path& p)
{
    juce::String svg;
    auto point = [&svg] (float x, float y) { svg << nombre (x) << " " << nombre (y); };
    for (juce::Path::Iterator i (p); i.next();)
    {
        switch (i.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                svg << "M";
                point (i.x1, i.y1);
                break;
            case juce::Path::Iterator::lineTo:
                svg << "L";
                point (i.x1, i.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                svg << "Q";
                point (i.x1, i.y1);
                svg << " ";
                point (i.x2, i.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                svg << "C";
                point (i.x1, i.y1);
                svg << " ";
                point (i.x2, i.y2);
                svg << " ";
                point (i.x3, i.y3);
                break;
            case juce::Path::Iterator::closePath:
                svg << "Z";
                break;
        }
    }
    return svg;
}
std::optional<juce::Font> chargerPolice (const juce::File& fichier, const char* nom)
{
    juce::MemoryBlock donnees;
    if (!fichier.loadFileAsData (donnees))
    {
        std::cerr << "velouta-logo : police illisible " << nom << "\n";
        return std::nullopt;
    }
    const auto face =
        juce::Typeface::createSystemTypefaceFor (donnees.getData(), donnees.getSize());
    if (face == nullptr)
    {
        std::cerr << "velouta-logo : police inconnue " << nom << "\n";
        return std::nullopt;
    }
    return juce::Font (face).withHeight (1000.0f);
}

// The word with its capitals 750 high and its left edge at x = 73; refused when it lacks letters
// or reaches too far right. Prints its measures.
std::optional<juce::Path> placerMot (const juce::Font& police)
{
    const auto capitale = contour (police, "V").getBounds();
    auto mot = contour (police, "Velouta");
    if (capitale.getHeight() <= 0.0f || mot.isEmpty())
    {
        std::cerr << "velouta-logo : la police n'a pas ces lettres\n";
        return std::nullopt;
    }
    const float k = hauteurCapitales / capitale.getHeight();
    mot.applyTransform (juce::AffineTransform::translation (-mot.getBounds().getX(), 0.0f)
                            .scaled (k)
                            .translated (gauche, 0.0f));

    const auto bornes = mot.getBounds();
    const auto x = contour (police, "x").getBounds();
    const auto o = contour (police, "o").getBounds();
    std::cout << "largeur " << bornes.getX() << " .. " << bornes.getRight() << ", hauteur d'x "
              << x.getHeight() * k << ", dépassement des rondes " << o.getBottom() * k << "\n";
    if (bornes.getRight() > droiteMax)
    {
        std::cerr << "velouta-logo : le mot va jusqu'à " << bornes.getRight() << ", au-delà de "
                  << droiteMax << "\n";
        return std::nullopt;
    }
    return mot;
}

// The header the editor includes: the path data as a string constant, in lines of 90 characters.
juce::String enTete (const juce::Path& mot, const juce::File& fichierPolice)
{
    const auto bornes = mot.getBounds();
    const auto svg = versSvg (mot);
    juce::String sortie;
    sortie << "#pragma once\n\n"
           << "// Written by tools/velouta-logo from " << fichierPolice.getFileName()
           << ": the wordmark in font design units\n"
           << "// (baseline 0, capitals 750 high, x from " << nombre (bornes.getX()) << " to "
           << nombre (bornes.getRight()) << "). Regenerate rather than edit.\n\n"
           << "namespace velouta\n{\n\ninline constexpr const char* texteLogoSvg =\n";
    for (int debut = 0; debut < svg.length(); debut += 90)
        sortie << "    \"" << svg.substring (debut, debut + 90) << "\""
               << (debut + 90 >= svg.length() ? ";\n" : "\n");
    sortie << "\n} // namespace velouta\n";
    return sortie;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage : velouta-logo <police.otf> <sortie.h>\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;

    // Paths may be relative to the current folder, which the framework's File refuses as such.
    const auto fichierPolice = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto fichierSortie = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    const auto police = chargerPolice (fichierPolice, argv[1]);
    if (!police)
        return 1;
    const auto mot = placerMot (*police);
    if (!mot)
        return 1;
    if (!fichierSortie.replaceWithText (enTete (*mot, fichierPolice), false, false, "\n"))
    {
        std::cerr << "velouta-logo : impossible d'écrire " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
