#include "Image.h"

#include "../editor/Textes.h"
#include "../editor/Theme.h"
#include "../editor/Visibilite.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace velouta
{

namespace
{
    // Room on the left for the level labels, on the right for the last time label.
    constexpr int marge = 92;
    constexpr int largeurTrace = largeurImage - marge - 36;

    constexpr float plancherEntree = -60.0f;
    constexpr float plancherEcart = -60.0f;
    // The widest range the plug-in allows: no reduction ever leaves the lane.
    constexpr float reductionPleine = PARAMETRES[iPlage].max;
    // A tenth of a second per column and more: a mean then says more than the deepest step.
    constexpr int pasPourMoyenne = 10;

    // The picture is the editor's, in its light palette whatever the process's own.
    const Palette& pal = CLAIR;

    // The mean reduction over a column, drawn on its fill. A function: the palette is built
    // by another file's static initialisation.
    juce::Colour couleurMoyenne()
    {
        return pal.accent;
    }

    float clamp01 (float v)
    {
        return juce::jlimit (0.0f, 1.0f, v);
    }

    // The height of `valeur` in a lane going from `bas` at its bottom to `haut` at its top.
    float yDans (juce::Rectangle<int> zone, float valeur, float bas, float haut)
    {
        return (float)zone.getBottom() -
               (float)zone.getHeight() * clamp01 ((valeur - bas) / (haut - bas));
    }

    // What the steps under one pixel column add up to.
    struct Colonne
    {
        float entreeMin = 0.0f;
        float entreeMax = 0.0f;
        float ecartMax = -100.0f;
        float reductionMax = 0.0f;
        double reductionSomme = 0.0;
        int nombre = 0;

        bool vide() const { return nombre == 0; }

        float reductionMoyenne() const
        {
            return nombre > 0 ? (float)(reductionSomme / nombre) : 0.0f;
        }
    };

    float valeur (const std::vector<float>& serie, size_t i, float defaut)
    {
        return i < serie.size() ? serie[i] : defaut;
    }

    Colonne resumer (const Releve& r, size_t debut, size_t fin)
    {
        Colonne c;
        for (size_t i = debut; i < fin; ++i)
        {
            const float e = valeur (r.entree, i, 0.0f);
            c.entreeMin = c.vide() ? e : std::min (c.entreeMin, e);
            c.entreeMax = c.vide() ? e : std::max (c.entreeMax, e);
            c.ecartMax = std::max (c.ecartMax, valeur (r.ecart, i, -100.0f));
            const float d = valeur (r.reduction, i, 0.0f);
            c.reductionMax = std::max (c.reductionMax, d);
            c.reductionSomme += d;
            ++c.nombre;
        }
        return c;
    }

    size_t nombrePas (const Releve& r)
    {
        return std::max ({r.entree.size(), r.ecart.size(), r.reduction.size()});
    }

    // Each column holds the steps starting within its span of time, so that a step lands in
    // the column colonneDuTemps gives for its start; a column no step starts in (a file
    // shorter than the picture is wide) shows the step it lies in.
    std::vector<Colonne> colonnes (const Releve& r)
    {
        std::vector<Colonne> resultat ((size_t)largeurTrace);
        const size_t n = nombrePas (r);
        if (n == 0)
            return resultat;
        const double pasParColonne = (double)n / (double)largeurTrace;
        // A column edge computed a hair above a whole step must not lose that step.
        const auto premier = [&] (size_t c)
        { return std::min (n, (size_t)std::ceil ((double)c * pasParColonne - 1.0e-6)); };
        for (size_t c = 0; c < resultat.size(); ++c)
        {
            size_t debut = premier (c);
            size_t fin = premier (c + 1);
            if (fin <= debut)
            {
                debut = std::min (n - 1, (size_t)std::floor ((double)c * pasParColonne));
                fin = debut + 1;
            }
            resultat[c] = resumer (r, debut, fin);
        }
        return resultat;
    }

    float decibels (float lineaire)
    {
        return lineaire > 0.0f ? 20.0f * std::log10 (lineaire) : -1000.0f;
    }

    juce::String niveau (int db)
    {
        return signe (db, 0) + " dB";
    }

    // ---- Frames, grids and captions ----

    juce::Font titre()
    {
        return police (12.0f, true).withExtraKerningFactor (espacement);
    }

    void dessinerTitre (juce::Graphics& g, const juce::String& texte, juce::Rectangle<int> zone)
    {
        g.setColour (pal.titreEcran);
        g.setFont (titre());
        g.drawText (texte,
                    zone.getX(),
                    zone.getY() - 20,
                    zone.getWidth(),
                    14,
                    juce::Justification::centredLeft,
                    true);
    }

    void ligne (juce::Graphics& g, juce::Rectangle<int> zone, float y, juce::Colour couleur)
    {
        g.setColour (couleur);
        g.fillRect (zone.getX(), juce::roundToInt (y), zone.getWidth(), 1);
    }

    void
    graduation (juce::Graphics& g, juce::Rectangle<int> zone, float y, const juce::String& texte)
    {
        g.setColour (pal.legendeNiveau);
        g.setFont (police (12.0f, false));
        g.drawText (texte,
                    zone.getX() - 70,
                    juce::roundToInt (y) - 8,
                    62,
                    16,
                    juce::Justification::centredRight,
                    true);
    }

    void grilleNiveaux (juce::Graphics& g,
                        juce::Rectangle<int> zone,
                        std::initializer_list<int> niveaux,
                        float bas,
                        float haut)
    {
        for (const int db : niveaux)
        {
            const float y =
                std::min (yDans (zone, (float)db, bas, haut), (float)zone.getBottom() - 1.0f);
            ligne (g, zone, y, db == 0 ? pal.grilleForte : pal.grille);
            graduation (g, zone, y, niveau (db));
        }
    }

    // A round step of seconds giving about ten ticks over the file.
    double pasDuTemps (double dureeTotale)
    {
        for (const double pas : {0.1,
                                 0.2,
                                 0.5,
                                 1.0,
                                 2.0,
                                 5.0,
                                 10.0,
                                 15.0,
                                 30.0,
                                 60.0,
                                 120.0,
                                 300.0,
                                 600.0,
                                 900.0,
                                 1800.0,
                                 3600.0})
            if (dureeTotale / pas <= 12.0)
                return pas;
        return 3600.0 * std::ceil (dureeTotale / 3600.0 / 12.0);
    }

    juce::String texteSecondes (double t, double pas)
    {
        const int decimales = pas < 1.0 ? 1 : 0;
        return juce::String (t, decimales).replaceCharacter ('.', ',') + " s";
    }

    void axeDuTemps (juce::Graphics& g,
                     double dureeTotale,
                     std::initializer_list<juce::Rectangle<int>> zones)
    {
        const double pas = pasDuTemps (dureeTotale);
        const auto bas = zoneReduction();
        g.setFont (police (12.0f, false));
        for (int k = 0; (double)k * pas <= dureeTotale + 1.0e-9; ++k)
        {
            const double t = (double)k * pas;
            const int x = colonneDuTemps (t, dureeTotale);
            for (const auto& zone : zones)
            {
                g.setColour (pal.grille);
                g.fillRect (x, zone.getY(), 1, zone.getHeight());
            }
            g.setColour (pal.legendeFrequence);
            g.drawText (texteSecondes (t, pas),
                        x - 40,
                        bas.getBottom() + 6,
                        80,
                        16,
                        juce::Justification::centred,
                        true);
        }
    }

    void
    puce (juce::Graphics& g, juce::Rectangle<float>& reste, const char* texte, juce::Colour couleur)
    {
        const auto mot = juce::String::fromUTF8 (texte);
        const auto fonte = police (13.0f, false);
        g.setColour (couleur);
        g.fillRoundedRectangle (reste.getX(), reste.getCentreY() - 5.0f, 10.0f, 10.0f, 2.5f);
        g.setColour (pal.texteSecondaire);
        g.setFont (fonte);
        g.drawText (mot, reste.withTrimmedLeft (16.0f), juce::Justification::centredLeft, true);
        reste.removeFromLeft (fonte.getStringWidthFloat (mot) + 16.0f + 26.0f);
    }

    // The mean's chip only where the lane can show one: a short file's columns are single steps.
    void dessinerLegende (juce::Graphics& g, bool avecMoyenne)
    {
        juce::Rectangle<float> reste ((float)marge, 16.0f, (float)largeurTrace, 18.0f);
        puce (g, reste, "le niveau d'entrée", pal.voix);
        puce (g, reste, "les « s » au-dessus du seuil", pal.accent);
        puce (g, reste, "ce qui est retiré", couleurReduction());
        if (avecMoyenne)
            puce (g, reste, "en moyenne", couleurMoyenne());
    }

    void dessinerTextes (juce::Graphics& g, const Legende& legende)
    {
        const int y = zoneReduction().getBottom() + 36;
        g.setColour (pal.contour);
        g.fillRect (marge, y, largeurTrace, 1);
        g.setColour (pal.texte);
        g.setFont (police (14.0f, true));
        g.drawText (juce::String::fromUTF8 (legende.reglages.c_str()),
                    marge,
                    y + 10,
                    largeurTrace,
                    18,
                    juce::Justification::centredLeft,
                    true);
        g.setColour (pal.texteSecondaire);
        g.setFont (police (13.5f, false));
        g.drawText (juce::String::fromUTF8 (legende.resume.c_str()),
                    marge,
                    y + 32,
                    largeurTrace,
                    18,
                    juce::Justification::centredLeft,
                    true);
    }

    // ---- The data ----

    void dessinerEntree (juce::Graphics& g, const std::vector<Colonne>& cols)
    {
        const auto Z = zoneEntree();
        juce::RectangleList<float> creux, crete;
        for (size_t c = 0; c < cols.size(); ++c)
        {
            const auto& col = cols[c];
            const float haut = decibels (col.entreeMax);
            if (col.vide() || haut <= plancherEntree)
                continue;
            const float x = (float)(Z.getX() + (int)c);
            const float yMax = yDans (Z, haut, plancherEntree, 0.0f);
            const float yMin = yDans (Z, decibels (col.entreeMin), plancherEntree, 0.0f);
            creux.addWithoutMerging ({x, yMin, 1.0f, (float)Z.getBottom() - yMin});
            crete.addWithoutMerging ({x, yMax, 1.0f, std::max (yMin - yMax, 1.0f)});
        }
        g.setColour (pal.voix.withAlpha ((juce::uint8)0x40));
        g.fillRectList (creux);
        g.setColour (pal.voix.withAlpha ((juce::uint8)0xb0));
        g.fillRectList (crete);
    }

    void etiquetteSeuil (juce::Graphics& g, juce::Rectangle<int> Z, float yS, float seuil)
    {
        const auto texte = "seuil " + signe (seuil, 1) + " dB";
        const auto fonte = chasse (12.5f, true);
        const float b = fonte.getStringWidthFloat (texte) + 12.0f;
        // Close to 0 dB there is no room above the line: the label goes below it.
        const float y = yS - 20.0f < (float)Z.getY() ? yS + 4.0f : yS - 20.0f;
        const juce::Rectangle<float> boite ((float)Z.getRight() - b - 4.0f, y, b, 16.0f);
        g.setColour (pal.ecranHaut.withAlpha ((juce::uint8)0xe0));
        g.fillRoundedRectangle (boite, 3.0f);
        g.setColour (pal.texteEcran);
        g.setFont (fonte);
        g.drawText (texte, boite, juce::Justification::centred, true);
    }

    void dessinerSibilance (juce::Graphics& g, const std::vector<Colonne>& cols, float seuil)
    {
        const auto Z = zoneSibilance();
        const float yS = yDans (Z, seuil, plancherEcart, 0.0f);
        const float bas = (float)Z.getBottom();
        juce::RectangleList<float> dessous, dessus;
        for (size_t c = 0; c < cols.size(); ++c)
        {
            if (cols[c].vide() || cols[c].ecartMax <= plancherEcart)
                continue;
            const float x = (float)(Z.getX() + (int)c);
            const float y = yDans (Z, cols[c].ecartMax, plancherEcart, 0.0f);
            if (y < yS)
                dessus.addWithoutMerging ({x, y, 1.0f, yS - y});
            const float basDessous = std::max (y, yS);
            if (bas > basDessous)
                dessous.addWithoutMerging ({x, basDessous, 1.0f, bas - basDessous});
        }
        g.setColour (pal.voix.withAlpha ((juce::uint8)0x50));
        g.fillRectList (dessous);
        g.setColour (pal.accent);
        g.fillRectList (dessus);

        const float tirets[] = {6.0f, 4.0f};
        g.setColour (pal.texteEcran.withAlpha ((juce::uint8)0xd9));
        g.drawDashedLine ({(float)Z.getX(), yS, (float)Z.getRight(), yS}, tirets, 2, 1.4f);
        etiquetteSeuil (g, Z, yS, seuil);
    }

    int profondeur (float reduction)
    {
        const float part = std::min (reduction, reductionPleine) / reductionPleine;
        return std::max (1, juce::roundToInt (part * (float)zoneReduction().getHeight()));
    }

    // Whole pixels in one opaque colour, so that what is drawn can be told from the grid. Where
    // a column covers seconds of a long file its deepest step says little on its own: the
    // column's mean, darker over the fill, tells a lone "s" from a stretch of them. It is drawn
    // only where the deepest step still shows below it.
    void dessinerReduction (juce::Graphics& g, const std::vector<Colonne>& cols)
    {
        const auto Z = zoneReduction();
        juce::RectangleList<int> aire, moyenne;
        for (size_t c = 0; c < cols.size(); ++c)
        {
            if (cols[c].vide() || !(cols[c].reductionMax > reductionVisible))
                continue;
            const int x = Z.getX() + (int)c;
            const int h = profondeur (cols[c].reductionMax);
            aire.addWithoutMerging ({x, Z.getY(), 1, h});
            const int m = profondeur (cols[c].reductionMoyenne());
            if (cols[c].nombre >= pasPourMoyenne && cols[c].reductionMoyenne() > reductionVisible &&
                m + 2 < h)
                moyenne.addWithoutMerging ({x, Z.getY(), 1, m});
        }
        g.setColour (couleurReduction());
        g.fillRectList (aire);
        g.setColour (couleurMoyenne());
        g.fillRectList (moyenne);
    }

    void dessinerFond (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient::vertical (
            pal.ecranHaut, 0.0f, pal.ecranBas, (float)hauteurImage));
        g.fillAll();
        for (const auto& zone : {zoneEntree(), zoneSibilance(), zoneReduction()})
        {
            g.setColour (pal.panneauBas);
            g.fillRect (zone);
        }
    }

    void dessinerGrilles (juce::Graphics& g, double dureeTotale)
    {
        grilleNiveaux (g, zoneEntree(), {0, -20, -40, -60}, plancherEntree, 0.0f);
        grilleNiveaux (g, zoneSibilance(), {0, -20, -40, -60}, plancherEcart, 0.0f);
        grilleNiveaux (g, zoneReduction(), {0, -10, -20}, -reductionPleine, 0.0f);
        axeDuTemps (g, dureeTotale, {zoneEntree(), zoneSibilance(), zoneReduction()});
        dessinerTitre (g, juce::String::fromUTF8 ("NIVEAU D'ENTRÉE"), zoneEntree());
        dessinerTitre (g,
                       juce::String::fromUTF8 ("SIBILANCE : LES « S » PAR RAPPORT À LA VOIX"),
                       zoneSibilance());
        dessinerTitre (g, juce::String::fromUTF8 ("RÉDUCTION"), zoneReduction());
    }
} // namespace

double duree (const Releve& releve)
{
    return (double)nombrePas (releve) * releve.pas;
}

juce::Rectangle<int> zoneEntree()
{
    return {marge, 66, largeurTrace, 110};
}

juce::Rectangle<int> zoneSibilance()
{
    return {marge, 206, largeurTrace, 150};
}

juce::Rectangle<int> zoneReduction()
{
    return {marge, 386, largeurTrace, 100};
}

int colonneDuTemps (double secondes, double dureeTotale)
{
    if (!(dureeTotale > 0.0))
        return marge;
    const double x = std::floor (secondes / dureeTotale * (double)largeurTrace);
    return marge + (int)std::clamp (x, 0.0, (double)(largeurTrace - 1));
}

juce::Colour couleurReduction()
{
    return turquoiseVif;
}

juce::Image dessinerImage (const Releve& releve, const Legende& legende)
{
    // The framework's typefaces load their glyphs on first use into tables shared by the whole
    // process, unguarded: drawings from parallel workers take turns.
    static std::mutex tour;
    const std::lock_guard<std::mutex> verrou (tour);
    juce::Image image (
        juce::Image::RGB, largeurImage, hauteurImage, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const double dureeTotale = duree (releve);
    const auto cols = colonnes (releve);
    dessinerFond (g);
    dessinerGrilles (g, dureeTotale);
    dessinerEntree (g, cols);
    dessinerSibilance (g, cols, legende.seuil);
    dessinerReduction (g, cols);
    dessinerLegende (g,
                     std::any_of (cols.begin(),
                                  cols.end(),
                                  [] (const Colonne& c) { return c.nombre >= pasPourMoyenne; }));
    dessinerTextes (g, legende);
    return image;
}

bool ecrireImage (const juce::Image& image, const juce::File& png, std::string& erreur)
{
    const auto echec = [&] (const juce::String& pourquoi)
    {
        erreur = (juce::String::fromUTF8 ("impossible d'écrire « ") + png.getFullPathName() +
                  juce::String::fromUTF8 (" »") +
                  (pourquoi.isEmpty() ? juce::String() : " : " + pourquoi))
                     .toStdString();
        return false;
    };
    // Moving onto an empty folder would replace it.
    if (png.isDirectory())
        return echec (juce::String::fromUTF8 ("c'est un dossier"));
    // Deletes its file when it goes out of scope unless moved into place first.
    const juce::TemporaryFile temporaire (png);
    {
        juce::FileOutputStream flux (temporaire.getFile());
        if (flux.failedToOpen())
            return echec (flux.getStatus().getErrorMessage());
        juce::PNGImageFormat format;
        if (!format.writeImageToStream (image, flux))
            return echec (juce::String::fromUTF8 ("codage PNG en échec"));
        flux.flush();
        if (flux.getStatus().failed())
            return echec (flux.getStatus().getErrorMessage());
    }
    if (!temporaire.overwriteTargetFileWithTemporary())
        return echec ({});
    return true;
}

} // namespace velouta
