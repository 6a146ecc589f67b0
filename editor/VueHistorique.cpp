/*
 * Paints the recent history of sibilance against the threshold, with the gain reduction in a lane
 * of its own. The two grid methods draw the scales, which depend only on the zones and the
 * palette, while dessiner draws the part that moves. It turns S into a height once, has relever
 * gather one-pixel columns from the measurements, fills the three lists and lays the threshold
 * line over them. The view stores no state of its own, so each call shows echelles and mesures as
 * they stand.
 */
#include "VueHistorique.h"

#include "Textes.h"
#include "TraitsEcran.h"
#include "Visibilite.h"

#include <algorithm>

namespace velouta
{

namespace
{
    // The widest range the plug-in allows: no reduction ever leaves the lane.
    constexpr float reductionPleine = PARAMETRES[iPlage].max;
} // namespace

void VueHistorique::peindreGrilleEcart (juce::Graphics& g) const
{
    const auto& pal = *paletteActuelle;
    const auto& D = echelles.zoneDroite;
    g.setFont (police (10.0f, false));
    for (const int db : {0, -20, -40, -60})
    {
        const float y = (float)juce::roundToInt (echelles.yEcart ((float)db));
        traits::ligneHorizontale (
            g, D.getX(), y, D.getWidth(), db == 0 ? pal.grilleForte : pal.grille);
        traits::dessinerGraduation (
            g, db == 0 ? juce::String ("0") : traits::moins + juce::String (-db), D.getX(), y);
    }
    traits::dessinerTitre (g,
                           juce::String::fromUTF8 ("LES « S » PAR RAPPORT À LA VOIX"),
                           {D.getX(), echelles.zoneEcart.getY() - 16.0f, D.getWidth(), 12.0f});
}

void VueHistorique::peindreGrilleReduction (juce::Graphics& g) const
{
    const auto& pal = *paletteActuelle;
    const auto& B = echelles.zoneReduction;
    const float haut = (float)juce::roundToInt (B.getY());
    const float bas = (float)juce::roundToInt (B.getBottom());
    traits::ligneHorizontale (g, B.getX(), haut, B.getWidth(), pal.grilleForte);
    traits::ligneHorizontale (g, B.getX(), bas, B.getWidth(), pal.grille);
    g.setFont (police (10.0f, false));
    traits::dessinerGraduation (g, "0", B.getX(), haut);
    // This label is fixed text, while relever scales the bars by reductionPleine: a change to the
    // range's maximum has to be carried here too.
    traits::dessinerGraduation (g, traits::moins + "20", B.getX(), bas);
    traits::dessinerTitre (g,
                           juce::String::fromUTF8 ("RÉDUCTION"),
                           {echelles.zoneDroite.getX(), B.getY() - 15.0f, 120.0f, 12.0f});
}

bool VueHistorique::dessiner (juce::Graphics& g, float S) const
{
    const auto& pal = *paletteActuelle;
    const float yS = echelles.yEcart (S);
    const auto colonnesHistorique = relever (yS);
    g.setColour (pal.voix.withAlpha ((juce::uint8)0x59));
    g.fillRectList (colonnesHistorique.dessous);
    g.setColour (pal.accent);
    g.fillRectList (colonnesHistorique.dessus);
    g.setColour (pal.accent.withAlpha ((juce::uint8)0xd9));
    g.fillRectList (colonnesHistorique.reduction);
    dessinerSeuil (g, S, yS);
    // The peak starts at zero, so a history with no entry yet returns false like a silent one.
    return colonnesHistorique.creteEntree > 0.00001f;
}

// Column c reads entry P - n + c, so the rightmost column shows entry P - 1 and older ones lie to
// its left. With P = 100 and n = 300, columns 0 to 199 have a negative index and stay blank.
VueHistorique::Colonnes VueHistorique::relever (float yS) const
{
    const auto& D = echelles.zoneDroite;
    const auto& E = echelles.zoneEcart;
    const float haut = echelles.zoneReduction.getY();
    const int n = (int)D.getWidth();
    const int P = mesures.positionHistorique();

    Colonnes h;
    for (int c = 0; c < n; ++c)
    {
        const int entree = P - n + c;
        if (entree < 0)
            continue;
        const float x = D.getX() + (float)c;
        const auto [ecart, d, a] = mesures.pas (entree);
        if (ecart > -60.0f)
        {
            const float yR = echelles.yEcart (ecart);
            if (yR < yS)
            {
                // Screen y grows downwards, so yR < yS means above the threshold, and the column
                // is split there. With yS = 100, yR = 80 and a bottom at 200, dessous gets 100
                // pixels and dessus the 20 above. Columns never overlap within a list, so the
                // merging work of a plain add is not needed.
                h.dessous.addWithoutMerging ({x, yS, 1.0f, E.getBottom() - yS});
                h.dessus.addWithoutMerging ({x, yR, 1.0f, yS - yR});
            }
            else if (E.getBottom() > yR)
                h.dessous.addWithoutMerging ({x, yR, 1.0f, E.getBottom() - yR});
        }
        if (d > reductionVisible)
            h.reduction.addWithoutMerging ({x,
                                            haut,
                                            1.0f,
                                            std::min (d, reductionPleine) / reductionPleine *
                                                (float)EchellesEcran::hauteurBande});
        // Taken outside the tests above, so input too weak to draw a column still counts as heard.
        h.creteEntree = std::max (h.creteEntree, a);
    }
    return h;
}

void VueHistorique::dessinerSeuil (juce::Graphics& g, float S, float yS) const
{
    const auto& pal = *paletteActuelle;
    const auto& D = echelles.zoneDroite;
    const float tirets[] = {5.0f, 3.0f};
    g.setColour (pal.texteEcran.withAlpha ((juce::uint8)0xd9));
    g.drawDashedLine ({D.getX(), yS, D.getRight(), yS}, tirets, 2, 1.3f);

    const auto texte = "THRESHOLD " + signe (S, 1) + " dB";
    const auto police = velouta::chasse (10.5f, true);
    const float b = police.getStringWidthFloat (texte) + 10.0f;
    // Close to 0 dB there is no room above the line under the title: the label goes below.
    const float y = yS - 17.0f < echelles.zoneEcart.getY() + 16.0f ? yS + 3.0f : yS - 17.0f;
    // The box is right-aligned on the plot and 14 high, which leaves the same 3 pixel gap to the
    // line whether it sits above or below.
    const juce::Rectangle<float> boite (D.getRight() - b, y, b, 14.0f);
    const auto fond = pal.ecranHaut.withAlpha ((juce::uint8)0xd9);
    traits::dessinerBulle (
        g, texte, police, boite, {.fond = fond, .encre = pal.texteEcran, .rayon = 3.0f});
}

} // namespace velouta
