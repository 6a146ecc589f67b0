#include "Ecran.h"

#include "../engine/Hann.h"
#include "Textes.h"
#include "Theme.h"
#include "Visibilite.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr float ln400 = 5.99146461f;
constexpr float plancher = -100.0f;
constexpr int hauteurBande = 34;
// The widest range the plug-in allows: no reduction ever leaves the lane.
constexpr float reductionPleine = velouta::PARAMETRES[velouta::iPlage].max;

const juce::String moins = juce::String::fromUTF8 ("\xe2\x88\x92");

float clamp01 (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}

// The lower frequency of column i of w, the upper one being that of i + 1.
double frequenceColonne (int i, float w)
{
    const double fraction = (double)i / (double)w;
    return fraction < 0.0 ? 50.0 : 50.0 * std::pow (400.0, std::min (fraction, 1.0));
}

juce::Font titre()
{
    return velouta::police (9.0f, true).withExtraKerningFactor (velouta::espacement);
}

void dessinerTitre (juce::Graphics& g, const juce::String& texte, juce::Rectangle<float> zone)
{
    g.setColour (velouta::paletteActuelle->titreEcran);
    g.setFont (titre());
    g.drawText (texte, zone, juce::Justification::centredLeft, true);
}

// A level label beside a grid line at y, right-aligned against the plot's left edge x.
void dessinerGraduation (juce::Graphics& g, const juce::String& texte, float x, float y)
{
    g.setColour (velouta::paletteActuelle->legendeNiveau);
    g.drawText (texte,
                juce::Rectangle<float> (x - 40.0f, y - 7.0f, 34.0f, 13.0f),
                juce::Justification::centredRight,
                true);
}

void ligneHorizontale (juce::Graphics& g, float x, float y, float w, juce::Colour c)
{
    g.setColour (c);
    g.fillRect (juce::Rectangle<float> (x, y, w, 1.0f));
}
} // namespace

VeloutaEditor::Ecran::Ecran (VeloutaProcessor& p)
    : processeur (p)
    , fenetre (velouta::fenetreHann<float> (tailleFft, velouta::FormeHann::symetrique))
    , donneesFft ((size_t)(2 * tailleFft), 0.0f)
{
    // Its picture carries the window's backdrop in its corners: the 30 Hz repaints then never
    // reach the window behind it.
    setOpaque (true);
}

double VeloutaEditor::Ecran::frequenceEchantillonnage() const
{
    const double fe = processeur.frequencePreparee.load();
    return fe > 0.0 ? fe : 48000.0;
}

void VeloutaEditor::Ecran::resized()
{
    const float W = (float)getWidth();
    const float H = (float)getHeight();
    const float gauche = (float)gaucheHistorique;
    const float droite = std::max (0.0f, W - (float)(gaucheHistorique + margeHistorique));
    zoneSpectre = {44.0f, 54.0f, (float)colonnes, std::max (0.0f, H - 80.0f)};
    zoneDroite = {gauche, 54.0f, droite, std::max (0.0f, H - 80.0f)};
    zoneEcart = {gauche, 54.0f, droite, std::max (H - 132.0f, 0.0f)};
    zoneReduction = {gauche, 54.0f + zoneEcart.getHeight() + 18.0f, droite, (float)hauteurBande};
    spectre.assign ((size_t)colonnes, plancher);
    fixe = {};
}

float VeloutaEditor::Ecran::xFrequence (double f) const
{
    return zoneSpectre.getX() + zoneSpectre.getWidth() * (float)std::log (f / 50.0) / ln400;
}

float VeloutaEditor::Ecran::yNiveau (float db) const
{
    return zoneSpectre.getBottom() - zoneSpectre.getHeight() * clamp01 ((db + 100.0f) / 90.0f);
}

float VeloutaEditor::Ecran::yEcart (float db) const
{
    return zoneEcart.getBottom() - zoneEcart.getHeight() * clamp01 ((db + 60.0f) / 60.0f);
}

namespace
{
// The engine's Split shelf at f, as a complex gain: two state-variable sections tuned as a
// 4th-order Butterworth, each lifting its highs by the square root of g, through the bilinear
// transform with the corner prewarped. The phase matters: MIX adds the dry voice to it.
std::complex<double> plateau (double g, double f, double F, double fe)
{
    if (F <= 0.0 || f <= 0.0)
        return 1.0;
    if (f >= fe / 2.0)
        return g;
    // Past 0.45 fe the tangent runs away towards the pole at fe / 2: the engine keeps its corner
    // where the shelf still has a shape.
    const double coin = std::min (0.45 * fe, F);
    const double pi = juce::MathConstants<double>::pi;
    const double W = std::tan (pi * f / fe) / std::tan (pi * coin / fe);
    if (!std::isfinite (W))
        return g;
    const double s2 = std::sqrt (g);
    const double s = std::sqrt (s2);
    std::complex<double> H = 1.0;
    for (const double k : {2.0 * std::cos (pi / 8.0), 2.0 * std::cos (3.0 * pi / 8.0)})
        H *= std::complex<double> (1.0 - s2 * W * W, s * k * W) /
             std::complex<double> (1.0 - W * W, k * W);
    return H;
}
} // namespace

float VeloutaEditor::Ecran::estimation (float R, double f, const velouta::Reglages& r, double fe)
{
    if (!(R > 0.0f))
        return 0.0f;
    const double g = std::pow (10.0, -(double)R / 20.0);
    const std::complex<double> H = r.mode == 0 ? plateau (g, f, r.frequence, fe) : g;
    const double m = juce::jlimit (0.0, 1.0, (double)r.mix / 100.0);
    return (float)(20.0 * std::log10 (std::max (std::abs (m * H + (1.0 - m)), 1.0e-6)));
}

bool VeloutaEditor::Ecran::majAffichage()
{
    // Settings: OUTPUT is not compared, the screen does not show it.
    const auto r = velouta::lireReglages (processeur.valeursBrutes);
    const auto& mesures = processeur.mesures;
    const int P = mesures.positionHistorique();
    bool change = P != dernierePositionHistorique || r.seuil != reglages.seuil ||
                  r.frequence != reglages.frequence || r.plage != reglages.plage ||
                  r.mode != reglages.mode || r.ecoute != reglages.ecoute || r.mix != reglages.mix;
    reglages = r;
    dernierePositionHistorique = P;

    // The reduction readout follows rises at once and falls 1 dB per tick.
    float a = 0.0f;
    for (int e = std::max (0, P - 3); e < P; ++e)
        a = std::max (a, mesures.pas (e).reduction);
    float v = std::max (reductionAffichee - 1.0f, a);
    if (v < velouta::reductionVisible)
        v = 0.0f;
    change = change || std::abs (reductionAffichee - v) > 0.0001f;
    reductionAffichee = v;

    const int K = mesures.positionAnneau();
    if (K != dernierePositionAnneau)
    {
        dernierePositionAnneau = K;
        toursInchanges = 0;
        analyser (K);
        return true;
    }

    // Playback stopped: hold the picture a few ticks, then let it sink.
    if (toursInchanges++ >= 3)
        for (auto& s : spectre)
            if (s > plancher)
            {
                // Repeated float steps land a hair above the floor (−99.9999 from −10): snap,
                // or a peak would need one more tick and one more repaint than it should.
                s -= 1.2f;
                if (s < plancher + 0.001f)
                    s = plancher;
                change = true;
            }
    return change;
}

void VeloutaEditor::Ecran::analyser (int K)
{
    transformer (K);
    const float* m = donneesFft.data();

    const double fe = frequenceEchantillonnage();
    const size_t n = spectre.size();
    if (trame.size() != n)
        trame.resize (n);

    const float w = zoneSpectre.getWidth();
    const double binsParHz = (double)tailleFft / fe;
    for (size_t i = 0; i < n; ++i)
    {
        const float magnitude = magnitudeColonne (m, (int)i, w, binsParHz);
        trame[i] = std::max (20.0f * std::log10 (magnitude / 1024.0f + 1.0e-9f), plancher);
    }
    lisserTrame();
}

void VeloutaEditor::Ecran::transformer (int K)
{
    // The newest half of the ring, oldest first: K - tailleFft, as K ^ tailleFft once masked.
    const int debut = K ^ tailleFft;
    for (int i = 0; i < tailleFft; ++i)
        donneesFft[(size_t)i] = processeur.mesures.echantillon (debut + i) * fenetre[(size_t)i];
    std::fill (donneesFft.begin() + tailleFft, donneesFft.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (donneesFft.data());
}

float VeloutaEditor::Ecran::magnitudeColonne (const float* m, int i, float w, double binsParHz)
{
    constexpr int dernierBin = tailleFft / 2 - 1;
    const double fl = frequenceColonne (i, w);
    const double fh = frequenceColonne (i + 1, w);
    const double bl = fl * binsParHz;
    const double bh = fh * binsParHz;
    if (bh - bl < 1.0)
    {
        // Narrower than a bin: interpolate in power between the two nearest.
        const double c =
            juce::jlimit (1.0, (double)(dernierBin - 1), std::sqrt (fl * fh) * binsParHz);
        const int k = (int)c;
        const float t = (float)(c - k);
        return std::sqrt ((1.0f - t) * m[k] * m[k] + t * m[k + 1] * m[k + 1]);
    }
    int lo = (int)std::floor (bl);
    int hi = (int)std::ceil (bh);
    if (lo < 2)
        lo = 1;
    if (hi < 2)
        hi = 1;
    lo = std::min (lo, dernierBin);
    if (hi < lo)
        return 0.0f;
    hi = std::max (std::min (hi, dernierBin), lo);
    return *std::max_element (m + lo, m + hi + 1);
}

// Each column against its neighbours, so a lone bin does not flicker; peaks fall back slowly.
void VeloutaEditor::Ecran::lisserTrame()
{
    const size_t n = trame.size();
    for (size_t j = 0; j < n; ++j)
    {
        const float gauche = trame[j > 0 ? j - 1 : j];
        const float droite = trame[j + 1 < n ? j + 1 : j];
        const float v = 0.25f * gauche + 0.5f * trame[j] + 0.25f * droite;
        spectre[j] = std::max (spectre[j] - 1.2f, v);
    }
}

void VeloutaEditor::Ecran::paint (juce::Graphics& g)
{
    const auto r = velouta::lireReglages (processeur.valeursBrutes);
    dessinerFixe (g, r);
    dessinerSpectre (g, r, frequenceEchantillonnage());
    dessinerMarqueur (g, r.frequence);
    const bool entendu = dessinerHistorique (g, r.seuil);
    const float R = reductionAffichee;
    dessinerLecture (g, R);
    dessinerBulles (g, r.ecoute, entendu || R > 0.0f);
}

void VeloutaEditor::Ecran::dessinerFixe (juce::Graphics& g, const velouta::Reglages& r)
{
    const float echelle = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = juce::roundToInt ((float)getWidth() * echelle);
    const int h = juce::roundToInt ((float)getHeight() * echelle);
    if (w < 1 || h < 1)
        return;

    auto* editeur = findParentComponentOfClass<VeloutaEditor>();
    const juce::Image dessous = editeur != nullptr ? editeur->calqueA (echelle) : juce::Image();
    const int version = editeur != nullptr ? editeur->versionCalque : -1;
    if (!fixe.isValid() || fixe.getWidth() != w || fixe.getHeight() != h ||
        echelleFixe != echelle || paletteFixe != velouta::paletteActuelle ||
        frequenceFixe != r.frequence || ecouteFixe != r.ecoute || versionFond != version)
    {
        paletteFixe = velouta::paletteActuelle;
        echelleFixe = echelle;
        frequenceFixe = r.frequence;
        ecouteFixe = r.ecoute;
        versionFond = version;
        fixe = juce::Image (dessous.isValid() ? juce::Image::RGB : juce::Image::ARGB, w, h, true);
        juce::Graphics gf (fixe);
        if (dessous.isValid())
            gf.drawImageAt (dessous,
                            -juce::roundToInt ((float)getX() * echelle),
                            -juce::roundToInt ((float)getY() * echelle));
        gf.addTransform (juce::AffineTransform::scale (echelle));
        peindreFixe (gf, r);
    }
    juce::Graphics::ScopedSaveState etat (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (
        fixe,
        juce::AffineTransform::scale ((float)getWidth() / (float)w, (float)getHeight() / (float)h));
}

// All of it came first in the paint before, and what is drawn live over it (curves, history,
// labels, readout) stays inside the plots and the header's right end: the order is unchanged.
void VeloutaEditor::Ecran::peindreFixe (juce::Graphics& g, const velouta::Reglages& r)
{
    peindreCadre (g);
    peindreGrilleSpectre (g, r);
    peindreGrilleEcart (g);
    peindreGrilleReduction (g);
    dessinerLegende (g);
}

void VeloutaEditor::Ecran::peindreCadre (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const float W = (float)getWidth();
    const float H = (float)getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (pal.ecranHaut, 0.0f, pal.ecranBas, H));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
    g.setColour (pal.cadre);
    g.drawRoundedRectangle (
        0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 10.0f, 1.0f);
}

void VeloutaEditor::Ecran::peindreGrilleSpectre (juce::Graphics& g, const velouta::Reglages& r)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto& Z = zoneSpectre;
    const float xF = xFrequence (r.frequence);

    // The sibilant zone, brighter while the user listens to it alone.
    if (Z.getRight() > xF)
    {
        g.setGradientFill (juce::ColourGradient::horizontal (
            pal.accent.withAlpha ((juce::uint8) (r.ecoute ? 0x29 : 0x1a)),
            xF,
            pal.accent.withAlpha ((juce::uint8)0x08),
            Z.getRight()));
        g.fillRect (juce::Rectangle<float> (xF, Z.getY(), Z.getRight() - xF, Z.getHeight()));
    }

    g.setFont (velouta::police (10.0f, false));
    for (const int f : {100, 200, 500, 1000, 2000, 5000, 10000})
    {
        const float x = xFrequence (f);
        g.setColour (pal.grille);
        g.fillRect (
            juce::Rectangle<float> ((float)juce::roundToInt (x), Z.getY(), 1.0f, Z.getHeight()));
        g.setColour (pal.legendeFrequence);
        g.drawText (f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k",
                    juce::Rectangle<float> (x - 20.0f, Z.getBottom() + 4.0f, 40.0f, 13.0f),
                    juce::Justification::centred,
                    true);
    }
    for (const int db : {-20, -40, -60, -80})
    {
        const float y = (float)juce::roundToInt (yNiveau ((float)db));
        ligneHorizontale (g, Z.getX(), y, Z.getWidth(), pal.grille);
        dessinerGraduation (g, moins + juce::String (-db), Z.getX(), y);
    }
    dessinerTitre (g, "SPECTRE DE LA VOIX", {Z.getX(), Z.getY() - 16.0f, 200.0f, 12.0f});
}

void VeloutaEditor::Ecran::peindreGrilleEcart (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto& D = zoneDroite;
    g.setFont (velouta::police (10.0f, false));
    for (const int db : {0, -20, -40, -60})
    {
        const float y = (float)juce::roundToInt (yEcart ((float)db));
        ligneHorizontale (g, D.getX(), y, D.getWidth(), db == 0 ? pal.grilleForte : pal.grille);
        dessinerGraduation (
            g, db == 0 ? juce::String ("0") : moins + juce::String (-db), D.getX(), y);
    }
    dessinerTitre (g,
                   juce::String::fromUTF8 ("LES « S » PAR RAPPORT À LA VOIX"),
                   {D.getX(), zoneEcart.getY() - 16.0f, D.getWidth(), 12.0f});
}

void VeloutaEditor::Ecran::peindreGrilleReduction (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto& B = zoneReduction;
    const float haut = (float)juce::roundToInt (B.getY());
    const float bas = (float)juce::roundToInt (B.getBottom());
    ligneHorizontale (g, B.getX(), haut, B.getWidth(), pal.grilleForte);
    ligneHorizontale (g, B.getX(), bas, B.getWidth(), pal.grille);
    g.setFont (velouta::police (10.0f, false));
    dessinerGraduation (g, "0", B.getX(), haut);
    dessinerGraduation (g, moins + "20", B.getX(), bas);
    dessinerTitre (g,
                   juce::String::fromUTF8 ("RÉDUCTION"),
                   {zoneDroite.getX(), B.getY() - 15.0f, 120.0f, 12.0f});
}

void VeloutaEditor::Ecran::dessinerSpectre (juce::Graphics& g,
                                            const velouta::Reglages& r,
                                            double fe)
{
    if (spectre.empty())
        return;
    const auto traces = tracerSpectre (r, fe);
    const auto& pal = *velouta::paletteActuelle;
    const auto& Z = zoneSpectre;

    juce::Graphics::ScopedSaveState etat (g);
    g.reduceClipRegion (Z.toNearestInt());
    g.setGradientFill (juce::ColourGradient::vertical (pal.voix.withAlpha ((juce::uint8)0x4c),
                                                       Z.getY(),
                                                       pal.voix.withAlpha ((juce::uint8)0x0f),
                                                       Z.getBottom()));
    g.fillPath (traces.aire);
    const juce::PathStrokeType trait (
        1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (pal.voix.withAlpha ((juce::uint8)0xbf));
    g.strokePath (traces.ligne, trait);
    if (r.ecoute)
    {
        // Listening to the zone alone: what lies below it is not heard, so it is dimmed and
        // nothing is shown as carved out.
        const float xF = xFrequence (r.frequence);
        g.setColour (pal.ecranBas.withAlpha ((juce::uint8)0x8c));
        g.fillRect (juce::Rectangle<float> (Z.getX(), Z.getY(), xF - Z.getX(), Z.getHeight()));
        return;
    }
    g.setColour (pal.accent.withAlpha ((juce::uint8)0x8c));
    g.fillPath (traces.bande);
    g.setColour (pal.accent);
    g.strokePath (
        traces.contour,
        juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

namespace
{
// Paths are built one column at a time: the first point of a run starts a new subpath.
void prolonger (juce::Path& p, bool debut, float x, float y)
{
    if (debut)
        p.startNewSubPath (x, y);
    else
        p.lineTo (x, y);
}
} // namespace

VeloutaEditor::Ecran::TracesSpectre VeloutaEditor::Ecran::tracerSpectre (const velouta::Reglages& r,
                                                                         double fe) const
{
    const auto& Z = zoneSpectre;
    const float R = reductionAffichee;
    TracesSpectre t;
    t.aire.startNewSubPath (Z.getX(), Z.getBottom());
    bool dansContour = false;
    const size_t n = spectre.size();
    // The band's lower edge, walked back once the upper one is laid.
    float bordBas[colonnes];
    for (size_t i = 0; i < n; ++i)
    {
        const float x = Z.getX() + (float)i;
        const float s = spectre[i];
        const float e = estimation (R, frequenceColonne ((int)i, Z.getWidth()), r, fe);
        const float yV = yNiveau (s);
        const float yA = yNiveau (s + e);
        t.aire.lineTo (x, yV);
        prolonger (t.ligne, i == 0, x, yV);
        prolonger (t.bande, i == 0, x, yV);
        // Only where something is taken off a level above the floor does the contour show.
        const bool reduit = e < -0.1f && s > -99.5f;
        if (reduit)
            prolonger (t.contour, !dansContour, x, yA);
        dansContour = reduit;
        if (i < (size_t)colonnes)
            bordBas[i] = std::max (yV, yA);
    }
    t.aire.lineTo (Z.getRight(), Z.getBottom());
    t.aire.closeSubPath();
    for (size_t i = std::min (n, (size_t)colonnes); i-- > 0;)
        t.bande.lineTo (Z.getX() + (float)i, bordBas[i]);
    t.bande.closeSubPath();
    return t;
}

void VeloutaEditor::Ecran::dessinerMarqueur (juce::Graphics& g, float F)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto& Z = zoneSpectre;
    const float xF = xFrequence (F);
    const float tirets[] = {4.0f, 3.0f};
    g.setColour (pal.accent.withAlpha ((juce::uint8)0xd9));
    g.drawDashedLine ({xF, Z.getY(), xF, Z.getBottom()}, tirets, 2, 1.2f);

    const auto texte = velouta::hertz (F);
    const auto police = velouta::chasse (11.0f, true);
    const float b = police.getStringWidthFloat (texte) + 12.0f;
    float x = xF + 5.0f;
    // Near the top of the range the label would leave the plot: it flips to the line's left.
    if (x + b > Z.getRight() - 2.0f)
        x = xF - 5.0f - b;
    const juce::Rectangle<float> boite (x, Z.getY() + 3.0f, b, 17.0f);
    g.setColour (pal.ecranHaut.withAlpha ((juce::uint8)0xe6));
    g.fillRoundedRectangle (boite, 4.0f);
    g.setColour (pal.accent);
    g.setFont (police);
    g.drawText (texte, boite, juce::Justification::centred, true);
}

bool VeloutaEditor::Ecran::dessinerHistorique (juce::Graphics& g, float S)
{
    const auto& pal = *velouta::paletteActuelle;
    const float yS = yEcart (S);
    const auto colonnesHistorique = releverHistorique (yS);
    g.setColour (pal.voix.withAlpha ((juce::uint8)0x59));
    g.fillRectList (colonnesHistorique.dessous);
    g.setColour (pal.accent);
    g.fillRectList (colonnesHistorique.dessus);
    g.setColour (pal.accent.withAlpha ((juce::uint8)0xd9));
    g.fillRectList (colonnesHistorique.reduction);
    dessinerSeuil (g, S, yS);
    return colonnesHistorique.creteEntree > 0.00001f;
}

VeloutaEditor::Ecran::ColonnesHistorique VeloutaEditor::Ecran::releverHistorique (float yS) const
{
    const auto& D = zoneDroite;
    const auto& E = zoneEcart;
    const float haut = zoneReduction.getY();
    const int n = (int)D.getWidth();
    const int P = processeur.mesures.positionHistorique();

    ColonnesHistorique h;
    for (int c = 0; c < n; ++c)
    {
        const int entree = P - n + c;
        if (entree < 0)
            continue;
        const float x = D.getX() + (float)c;
        const auto [ecart, d, a] = processeur.mesures.pas (entree);
        if (ecart > -60.0f)
        {
            const float yR = yEcart (ecart);
            if (yR < yS)
            {
                h.dessous.addWithoutMerging ({x, yS, 1.0f, E.getBottom() - yS});
                h.dessus.addWithoutMerging ({x, yR, 1.0f, yS - yR});
            }
            else if (E.getBottom() > yR)
                h.dessous.addWithoutMerging ({x, yR, 1.0f, E.getBottom() - yR});
        }
        if (d > velouta::reductionVisible)
            h.reduction.addWithoutMerging (
                {x,
                 haut,
                 1.0f,
                 std::min (d, reductionPleine) / reductionPleine * (float)hauteurBande});
        h.creteEntree = std::max (h.creteEntree, a);
    }
    return h;
}

void VeloutaEditor::Ecran::dessinerSeuil (juce::Graphics& g, float S, float yS)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto& D = zoneDroite;
    const float tirets[] = {5.0f, 3.0f};
    g.setColour (pal.texteEcran.withAlpha ((juce::uint8)0xd9));
    g.drawDashedLine ({D.getX(), yS, D.getRight(), yS}, tirets, 2, 1.3f);

    const auto texte = "THRESHOLD " + velouta::signe (S, 1) + " dB";
    const auto police = velouta::chasse (10.5f, true);
    const float b = police.getStringWidthFloat (texte) + 10.0f;
    // Close to 0 dB there is no room above the line under the title: the label goes below.
    const float y = yS - 17.0f < zoneEcart.getY() + 16.0f ? yS + 3.0f : yS - 17.0f;
    const juce::Rectangle<float> boite (D.getRight() - b, y, b, 14.0f);
    g.setColour (pal.ecranHaut.withAlpha ((juce::uint8)0xd9));
    g.fillRoundedRectangle (boite, 3.0f);
    g.setColour (pal.texteEcran);
    g.setFont (police);
    g.drawText (texte, boite, juce::Justification::centred, true);
}

namespace
{
// The header line: the legend on its left, the reduction readout on its right.
juce::Rectangle<float> ligneEntete (const juce::Component& c)
{
    return {16.0f, 10.0f, (float)c.getWidth() - 32.0f, 16.0f};
}
} // namespace

void VeloutaEditor::Ecran::dessinerLegende (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto ligne = ligneEntete (*this);

    const std::pair<const char*, juce::Colour> elements[] = {
        {"la voix", pal.voix},
        {"la zone des « s »", pal.accent.withAlpha ((juce::uint8)0x59)},
        {"ce qui est retiré", pal.accent},
    };
    const auto police = velouta::police (11.5f, false);
    g.setFont (police);
    auto reste = ligne;
    for (const auto& [texte, couleur] : elements)
    {
        const auto mot = juce::String::fromUTF8 (texte);
        const float x = reste.getX();
        const float y = reste.getY();
        const float w = reste.getWidth();
        const float h = reste.getHeight();
        g.setColour (couleur);
        g.fillRoundedRectangle (x, y + h / 2.0f - 4.0f, 8.0f, 8.0f, 2.0f);
        g.setColour (pal.texteSecondaire);
        g.drawText (mot,
                    juce::Rectangle<float> (x + 13.0f, y, std::max (w - 13.0f, 0.0f), h),
                    juce::Justification::centredLeft,
                    true);
        reste.removeFromLeft (std::min (w, police.getStringWidthFloat (mot) + 13.0f + 18.0f));
    }
}

void VeloutaEditor::Ecran::dessinerLecture (juce::Graphics& g, float R)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto ligne = ligneEntete (*this);

    const bool reduit = R > velouta::reductionVisible;
    const auto lecture = reduit ? moins + juce::String (R, 1).replaceCharacter ('.', ',') + " dB"
                                : juce::String ("0,0 dB");
    const auto chiffres = velouta::chasse (12.0f, true);
    g.setColour (reduit ? pal.accent : pal.texteDiscret);
    g.setFont (chiffres);
    g.drawText (lecture, ligne, juce::Justification::centredRight, true);
    const float place = ligne.getWidth() -
                        std::min (ligne.getWidth(), chiffres.getStringWidthFloat (lecture) + 10.0f);
    g.setColour (pal.texteDiscret);
    g.setFont (velouta::police (11.0f, false));
    g.drawText (juce::String::fromUTF8 ("réduction"),
                ligne.withWidth (place),
                juce::Justification::centredRight,
                true);
}

void VeloutaEditor::Ecran::dessinerBulles (juce::Graphics& g, bool ecoute, bool actif)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto& Z = zoneSpectre;
    if (ecoute)
    {
        const auto texte =
            juce::String::fromUTF8 ("LISTEN : tu n'entends que la zone turquoise (les « s »)");
        const auto police = velouta::police (12.0f, true);
        const float b = police.getStringWidthFloat (texte) + 28.0f;
        const juce::Rectangle<float> boite (Z.getCentreX() - b / 2.0f, Z.getY() + 10.0f, b, 24.0f);
        g.setColour (pal.bulle);
        g.fillRoundedRectangle (boite, 12.0f);
        g.setColour (pal.accent);
        g.drawRoundedRectangle (boite.reduced (0.5f), 12.0f, 1.0f);
        g.setColour (pal.texte);
        g.setFont (police);
        g.drawText (texte, boite, juce::Justification::centred, true);
    }
    if (actif)
        return;
    const auto texte =
        juce::String::fromUTF8 ("Joue une voix : ses « s » apparaissent ici, en turquoise.");
    const auto police = velouta::police (13.0f, false);
    const float b = police.getStringWidthFloat (texte) + 36.0f;
    const auto boite = juce::Rectangle<float> (b, 30.0f).withCentre (Z.getCentre());
    g.setColour (pal.ecranHaut);
    g.fillRoundedRectangle (boite, 15.0f);
    g.setColour (pal.contour);
    g.drawRoundedRectangle (boite.reduced (0.5f), 15.0f, 1.0f);
    g.setColour (pal.texteSecondaire);
    g.setFont (police);
    g.drawText (texte, boite, juce::Justification::centred, true);
}
