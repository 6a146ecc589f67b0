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
    juce::MemoryBlock donnees;
    if (!fichierPolice.loadFileAsData (donnees))
    {
        std::cerr << "velouta-logo : police illisible " << argv[1] << "\n";
        return 1;
    }
    const auto face =
        juce::Typeface::createSystemTypefaceFor (donnees.getData(), donnees.getSize());
    if (face == nullptr)
    {
        std::cerr << "velouta-logo : police inconnue " << argv[1] << "\n";
        return 1;
    }
    const juce::Font police = juce::Font (face).withHeight (1000.0f);

    const auto capitale = contour (police, "V").getBounds();
    auto mot = contour (police, "Velouta");
    if (capitale.getHeight() <= 0.0f || mot.isEmpty())
    {
        std::cerr << "velouta-logo : la police n'a pas ces lettres\n";
        return 1;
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
        return 1;
    }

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

    if (!fichierSortie.replaceWithText (sortie, false, false, "\n"))
    {
        std::cerr << "velouta-logo : impossible d'écrire " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
