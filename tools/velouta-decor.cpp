// Draws the editor's backdrop, resources/decor-clair.jpg: a dark teal ground, darker towards the
// top, crossed by thin turquoise lines that run flat on the left and swell into an interlaced
// braid on the right. 1960 x 1248 pixels, twice the window, so it stays sharp on dense screens.
// Everything is computed, nothing is random: running it again gives the same picture.
//
//     velouta-decor resources/decor-clair.jpg
//
// A name ending in .png gives a PNG instead, for looking at the picture without a JPEG viewer.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int largeur = 1960;
constexpr int hauteur = 1248;
constexpr int nbLignes = 26;

float lisse (float a, float b, float x)
{
    const float t = juce::jlimit (0.0f, 1.0f, (x - a) / (b - a));
    return t * t * (3.0f - 2.0f * t);
}

// Height of line i at x: flat at the left, a sine whose amplitude grows to the right. Lines
// alternate in phase, so once the swing exceeds their spacing they cross and braid.
float hauteurLigne (int i, float x)
{
    const float u = x / (float)largeur;
    const float espacement = (float)hauteur / (float)nbLignes;
    const float base = espacement * ((float)i + 0.5f);
    const float ampleur = 2.0f + 1.35f * espacement * std::pow (lisse (0.12f, 1.0f, u), 1.7f);
    // The wave tightens a little towards the right, and each line has its own length within a
    // few percent, so the braid does not settle into a regular mesh.
    const float longueur = 300.0f * (1.0f + 0.05f * std::sin (1.7f * (float)i));
    const float phase =
        juce::MathConstants<float>::twoPi * (x / longueur + 0.18f * u * u * x / longueur);
    const float decalage = (i % 2 == 0 ? 0.0f : juce::MathConstants<float>::pi) + 0.21f * (float)i;
    return base + ampleur * std::sin (phase + decalage);
}

juce::Image dessiner()
{
    juce::Image image (juce::Image::ARGB, largeur, hauteur, true);
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient::vertical (
        juce::Colour (0xff020b0b), 0.0f, juce::Colour (0xff0a302d), (float)hauteur));
    g.fillAll();

    // A soft glow low on the right, where the braid is densest.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x5514c8b4),
                                             1560.0f,
                                             980.0f,
                                             juce::Colour (0x0014c8b4),
                                             1560.0f + 1000.0f,
                                             980.0f,
                                             true));
    g.fillAll();

    for (int i = 0; i < nbLignes; ++i)
    {
        juce::Path ligne;
        ligne.startNewSubPath (0.0f, hauteurLigne (i, 0.0f));
        for (float x = 4.0f; x <= (float)largeur; x += 4.0f)
            ligne.lineTo (x, hauteurLigne (i, x));

        // Fainter on the left, brighter where the lines swell; every third line a shade stronger.
        const float fort = i % 3 == 0 ? 1.4f : 1.0f;
        const auto couleur = [fort] (float alpha)
        { return juce::Colour (0xff2ee6d0).withAlpha (juce::jmin (1.0f, alpha * fort)); };

        g.setGradientFill (juce::ColourGradient (
            couleur (0.015f), 0.0f, 0.0f, couleur (0.075f), (float)largeur, 0.0f, false));
        g.strokePath (ligne,
                      juce::PathStrokeType (
                          7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setGradientFill (juce::ColourGradient (
            couleur (0.07f), 0.0f, 0.0f, couleur (0.34f), (float)largeur, 0.0f, false));
        g.strokePath (ligne,
                      juce::PathStrokeType (
                          1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage : velouta-decor <fichier.jpg>\n";
        return 2;
    }

    const juce::File sortie = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    sortie.deleteFile();
    juce::FileOutputStream flux (sortie);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    juce::PNGImageFormat png;
    juce::ImageFileFormat& format =
        sortie.hasFileExtension ("png") ? static_cast<juce::ImageFileFormat&> (png) : jpeg;
    if (!flux.openedOk() || !format.writeImageToStream (dessiner(), flux))
    {
        std::cerr << "velouta-decor : impossible d'écrire " << sortie.getFullPathName() << "\n";
        return 1;
    }
    flux.flush();
    std::cout << sortie.getFullPathName() << " : " << flux.getPosition() << " octets\n";
    return 0;
}
