// The editor's frame: its layout, its theme, its backdrop painter, and opening and closing it
// while the audio runs.

#include "AidesEditeur.h"
#include "DecorClair.h"
#include "editor/Bouton.h"
#include "editor/BoutonAuto.h"
#include "editor/Commandes.h"
#include "editor/Ecran.h"
#include "editor/Theme.h"
#include "talvero/decor/Fond.h"
#include "talvero/theme/Suivi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

namespace
{
using juce::Rectangle;

// A picture of what a Fond paints at a scale, with its cache as it is afterwards.
juce::Image peindre (talvero::decor::Fond& fond, int largeur, int hauteur, float echelle)
{
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((float)largeur * echelle),
                       juce::roundToInt ((float)hauteur * echelle),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (echelle));
    fond.dessiner (g, largeur, hauteur);
    return image;
}

float luminance (juce::Colour c)
{
    return c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue();
}

juce::Image vue (VeloutaEditor& e, float echelle)
{
    return e.createComponentSnapshot (e.getLocalBounds(), true, echelle);
}

// The pixels that differ by more than a few levels (anti-aliasing rounds differently once a
// layer is composited); -1 when the sizes differ.
int ecarts (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto u = a.getPixelAt (x, y);
            const auto v = b.getPixelAt (x, y);
            const int d = std::max ({std::abs (u.getRed() - v.getRed()),
                                     std::abs (u.getGreen() - v.getGreen()),
                                     std::abs (u.getBlue() - v.getBlue()),
                                     std::abs (u.getAlpha() - v.getAlpha())});
            n += d > 12 ? 1 : 0;
        }
    return n;
}
} // namespace

TEST (EditeurCadre, ZonesEtEnfantsALaTailleFixe)
{
    auto p = aides::processeur (2, 48000.0);
    aides::Fenetre f (*p);
    auto& e = *f;

    EXPECT_EQ (e.getWidth(), 980);
    EXPECT_EQ (e.getHeight(), 624);
    EXPECT_FALSE (e.isResizable());

    const std::pair<const char*, std::pair<Rectangle<int>, Rectangle<int>>> cas[] = {
        {"zoneEntete", {e.plan.entete, {16, 12, 948, 36}}},
        {"zoneEcran", {e.plan.ecran, {16, 56, 948, 236}}},
        {"zoneReglages", {e.plan.reglages, {16, 302, 948, 252}}},
        {"zoneMessage", {e.plan.message, {22, 560, 936, 18}}},
        {"boutonAuto", {e.boutonAuto->getBounds(), {768, 14, 196, 32}}},
        {"ecran", {e.ecran->getBounds(), {16, 56, 948, 236}}},
        {"boutonSeuil", {e.boutonSeuil->getBounds(), {40, 312, 226, 236}}},
        {"boutonFrequence", {e.boutonFrequence->getBounds(), {316, 316, 156, 128}}},
        {"boutonPlage", {e.boutonPlage->getBounds(), {472, 316, 156, 128}}},
        {"boutonSortie", {e.boutonSortie->getBounds(), {628, 316, 156, 128}}},
        {"boutonMix", {e.boutonMix->getBounds(), {784, 316, 156, 128}}},
        {"selecteur", {e.selecteur->getBounds(), {372, 472, 300, 72}}},
        {"interrupteur", {e.interrupteur->getBounds(), {716, 472, 164, 72}}},
        // The slider squares that take the mouse inside the knobs.
        {"curseur grand", {e.boutonSeuil->curseur.getBounds(), {50, 41, 126, 126}}},
        {"curseur petit", {e.boutonMix->curseur.getBounds(), {45, 25, 66, 66}}},
    };
    for (const auto& [nom, rectangles] : cas)
        EXPECT_EQ (rectangles.first, rectangles.second) << nom;

    // The panel's grooves part the threshold knob from the rest and the small knobs from the
    // switches: they follow the widgets they stand between.
    const auto& v = e.plan.sillonVertical;
    const auto& h = e.plan.sillonHorizontal;
    EXPECT_GT (v.getX(), e.boutonSeuil->getRight());
    EXPECT_LT (v.getRight(), e.boutonFrequence->getX());
    EXPECT_GT (h.getY(), e.boutonFrequence->getBottom());
    EXPECT_LT (h.getBottom(), e.selecteur->getY());
    EXPECT_EQ (h.getX(), e.boutonFrequence->getX());
    EXPECT_GE (h.getRight(), e.boutonMix->getRight());

    // Creation order is z-order: display, five knobs, selector, switch, Auto button.
    const juce::Component* ordre[] = {e.ecran.get(),
                                      e.boutonSeuil.get(),
                                      e.boutonFrequence.get(),
                                      e.boutonPlage.get(),
                                      e.boutonSortie.get(),
                                      e.boutonMix.get(),
                                      e.selecteur.get(),
                                      e.interrupteur.get(),
                                      e.boutonAuto.get()};
    int precedent = -1;
    for (const auto* c : ordre)
    {
        const int indice = e.getIndexOfChildComponent (c);
        EXPECT_GT (indice, precedent);
        EXPECT_TRUE (c->isVisible());
        precedent = indice;
    }
}

TEST (EditeurCadre, LesBullesDesBoutonsSontSurLeurCurseur)
{
    // The tooltip window asks the component under the mouse, and under the mouse on a knob is
    // its slider: it must carry the knob's text.
    auto p = aides::processeur (2, 48000.0);
    aides::Fenetre f (*p);
    // Shown, as a host shows it: hidden components are never under the mouse.
    f->setVisible (true);
    for (auto* b : {f->boutonSeuil.get(),
                    f->boutonFrequence.get(),
                    f->boutonPlage.get(),
                    f->boutonSortie.get(),
                    f->boutonMix.get()})
    {
        const auto centre = b->getBounds().getTopLeft() + b->curseur.getBounds().getCentre();
        auto* dessous = f->getComponentAt (centre);
        ASSERT_EQ (dessous, &b->curseur) << b->nom;
        EXPECT_TRUE (b->getTooltip().isNotEmpty()) << b->nom;
        // What the tooltip window asks (its own lookup also wants a foreground process).
        auto* client = dynamic_cast<juce::TooltipClient*> (dessous);
        ASSERT_NE (client, nullptr) << b->nom;
        EXPECT_EQ (client->getTooltip(), b->getTooltip()) << b->nom;
    }
    for (juce::SettableTooltipClient* c : {(juce::SettableTooltipClient*)f->ecran.get(),
                                           (juce::SettableTooltipClient*)f->selecteur.get(),
                                           (juce::SettableTooltipClient*)f->interrupteur.get(),
                                           (juce::SettableTooltipClient*)f->boutonAuto.get()})
        EXPECT_TRUE (c->getTooltip().isNotEmpty());
}

TEST (EditeurTheme, ClairApresConstructionEtApresUnChangementDApparence)
{
    velouta::paletteActuelle = &velouta::SOMBRE;
    auto p1 = aides::processeur (2, 48000.0);
    auto p2 = aides::processeur (2, 48000.0);
    auto premiere = std::make_unique<aides::Fenetre> (*p1);
    EXPECT_EQ (velouta::paletteActuelle, &velouta::CLAIR);

    auto& e = **premiere;
    EXPECT_EQ (e.apparence.findColour (juce::TooltipWindow::backgroundColourId),
               velouta::CLAIR.surface);
    EXPECT_EQ (e.apparence.findColour (juce::TooltipWindow::textColourId), velouta::CLAIR.texte);
    EXPECT_EQ (e.apparence.findColour (juce::TooltipWindow::outlineColourId),
               velouta::CLAIR.contour);
    EXPECT_EQ (&e.infobulles.getLookAndFeel(), &e.apparence);

    // A system appearance change, seen by the listener: the theme is applied again, still light.
    velouta::paletteActuelle = &velouta::SOMBRE;
    e.suivi.sombre = !e.suivi.sombre;
    e.suivi.darkModeSettingChanged();
    EXPECT_EQ (velouta::paletteActuelle, &velouta::CLAIR);

    // The same change caught by the timer's poll, on its 30th tick only.
    velouta::paletteActuelle = &velouta::SOMBRE;
    e.suivi.sombre = !e.suivi.sombre;
    e.tics = 0;
    e.timerCallback();
    EXPECT_EQ (velouta::paletteActuelle, &velouta::SOMBRE);
    e.tics = 29;
    e.timerCallback();
    EXPECT_EQ (velouta::paletteActuelle, &velouta::CLAIR);
    EXPECT_EQ (e.suivi.sombre, juce::Desktop::getInstance().isDarkModeActive());
    EXPECT_EQ (e.tics, 0);

    // Two windows; closing one leaves the other light.
    {
        aides::Fenetre seconde (*p2);
    }
    EXPECT_EQ (velouta::paletteActuelle, &velouta::CLAIR);
    premiere.reset();
    EXPECT_EQ (velouta::paletteActuelle, &velouta::CLAIR);
}

TEST (EditeurTheme, LeSuiviNeSignaleQueLesVraisChangements)
{
    int appels = 0;
    bool recu = false;
    talvero::theme::Suivi suivi (
        [&] (bool sombre)
        {
            ++appels;
            recu = sombre;
        });
    const bool systeme = juce::Desktop::getInstance().isDarkModeActive();
    EXPECT_EQ (suivi.sombre, systeme);

    suivi.darkModeSettingChanged();
    EXPECT_EQ (appels, 0);

    suivi.sombre = !systeme;
    suivi.darkModeSettingChanged();
    suivi.darkModeSettingChanged();
    EXPECT_EQ (appels, 1);
    EXPECT_EQ (recu, systeme);
    EXPECT_EQ (suivi.sombre, systeme);

    suivi.rappel = nullptr;
    suivi.sombre = !systeme;
    suivi.darkModeSettingChanged();
    EXPECT_EQ (suivi.sombre, systeme);
}

TEST (EditeurFond, LaPhotoIntegreeSeDecode)
{
    const auto image =
        juce::ImageFileFormat::loadFrom (decorclair::donnees, (size_t)decorclair::donneesSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1960);
    EXPECT_EQ (image.getHeight(), 1248);
    // Darker towards the top edge.
    EXPECT_LT (luminance (image.getPixelAt (40, 6)), luminance (image.getPixelAt (40, 1240)));
}

TEST (EditeurFond, CacheALaResolutionDeLEcranEtReconstruitApresLesOmbres)
{
    talvero::decor::Fond fond (decorclair::donnees, (size_t)decorclair::donneesSize);
    peindre (fond, 980, 624, 1.0f);
    ASSERT_TRUE (fond.cache.isValid());
    EXPECT_EQ (fond.cache.getWidth(), 980);
    EXPECT_EQ (fond.cache.getHeight(), 624);

    // Moved to a dense screen: rebuilt at twice the pixels.
    peindre (fond, 980, 624, 2.0f);
    EXPECT_EQ (fond.cache.getWidth(), 1960);
    EXPECT_EQ (fond.cache.getHeight(), 1248);
    // A scale below 1 still renders at least one device pixel per editor pixel.
    peindre (fond, 980, 624, 0.5f);
    EXPECT_EQ (fond.cache.getWidth(), 980);

    const auto nu = peindre (fond, 400, 300, 1.0f);
    fond.poserOmbres ({{{100.0f, 100.0f, 200.0f, 100.0f}, 10.0f}});
    EXPECT_FALSE (fond.cache.isValid());
    const auto ombre = peindre (fond, 400, 300, 1.0f);
    ASSERT_TRUE (fond.cache.isValid());

    // Under the rectangle's bottom edge the shadow darkens the picture; far away it does not.
    EXPECT_LT (luminance (ombre.getPixelAt (200, 208)),
               luminance (nu.getPixelAt (200, 208)) - 0.01f);
    EXPECT_EQ (ombre.getPixelAt (5, 5), nu.getPixelAt (5, 5));
    // Inside, the rectangle itself is not filled: the picture shows through (the shadow lies
    // under it, so it may only darken).
    EXPECT_LE (luminance (ombre.getPixelAt (200, 150)), luminance (nu.getPixelAt (200, 150)));

    // An empty list gives the bare picture back.
    fond.poserOmbres ({});
    const auto encoreNu = peindre (fond, 400, 300, 1.0f);
    EXPECT_EQ (encoreNu.getPixelAt (200, 208), nu.getPixelAt (200, 208));
}

// The picture is scaled to cover the window, and the scaling leaves its edges partly covered: no
// pixel of the cache may keep what its memory held before (a column of noise along the window's
// edge, different at each opening).
TEST (EditeurFond, LeCacheEstOpaqueJusquAuxBords)
{
    for (const auto& [largeur, hauteur, echelle] :
         {std::tuple {980, 624, 1.0f}, std::tuple {980, 624, 2.0f}, std::tuple {977, 601, 1.5f}})
    {
        talvero::decor::Fond fond (decorclair::donnees, (size_t)decorclair::donneesSize);
        peindre (fond, largeur, hauteur, echelle);
        ASSERT_TRUE (fond.cache.isValid());
        const juce::Image::BitmapData pixels (fond.cache, juce::Image::BitmapData::readOnly);
        int transparents = 0;
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                transparents += pixels.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
        EXPECT_EQ (transparents, 0) << largeur << "x" << hauteur << " @" << echelle;
    }
}

TEST (EditeurFond, ImageIllisibleOuTailleNulle)
{
    const char dechets[] = "ceci n'est pas une image";
    talvero::decor::Fond fond (dechets, sizeof (dechets));
    fond.poserOmbres ({{{100.0f, 100.0f, 200.0f, 100.0f}, 10.0f}});
    const auto image = peindre (fond, 400, 300, 1.0f);
    EXPECT_FALSE (fond.source.isValid());
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (talvero::decor::Fond::couleurSecours));
    EXPECT_EQ (image.getPixelAt (395, 5), juce::Colour (talvero::decor::Fond::couleurSecours));
    // The shadows are drawn on the flat colour as usual.
    EXPECT_LT (luminance (image.getPixelAt (200, 208)),
               luminance (juce::Colour (talvero::decor::Fond::couleurSecours)));

    talvero::decor::Fond vide (decorclair::donnees, (size_t)decorclair::donneesSize);
    juce::Image unPixel (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (unPixel);
    vide.dessiner (g, 0, 0);
    EXPECT_FALSE (vide.cache.isValid());
    EXPECT_EQ (unPixel.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (EditeurFond, LePremierDessinPorteLesTroisOmbres)
{
    auto p = aides::processeur (2, 48000.0);
    aides::Fenetre f (*p);
    const auto capture = f->createComponentSnapshot (f->getLocalBounds(), true, 1.0f);
    auto& cache = f->arrierePlan->cache;
    ASSERT_TRUE (cache.isValid());
    ASSERT_EQ (f->arrierePlan->ombres.size(), 3u);

    talvero::decor::Fond nu (decorclair::donnees, (size_t)decorclair::donneesSize);
    peindre (nu, 980, 624, 1.0f);
    // Just under the controls panel (bottom 554), under the display's left edge, and under the
    // Auto button (bottom 46): each shadow darkens the bare picture.
    for (const auto point :
         {juce::Point<int> {400, 559}, juce::Point<int> {12, 180}, juce::Point<int> {866, 50}})
        EXPECT_LT (luminance (cache.getPixelAt (point.x, point.y)),
                   luminance (nu.cache.getPixelAt (point.x, point.y)))
            << point.toString();
    EXPECT_EQ (capture.getWidth(), 980);
}

// The window keeps pictures of what rarely changes (its backdrop, the display's grids, the
// knobs). After a first paint, a change must show as it would in a window painted for the
// first time in that state.
TEST (EditeurCaches, UnChangementApresLePremierDessinSeVoitCommeSurUneFenetreNeuve)
{
    struct Cas
    {
        const char* nom;
        float echelle;
        std::function<void (VeloutaProcessor&, VeloutaEditor&)> changer;
    };
    const Cas cas[] = {
        {"MIX tourne",
         1.0f,
         [] (VeloutaProcessor& p, VeloutaEditor&)
         { p.parametres().getParameter ("mix")->setValueNotifyingHost (0.4f); }},
        {"FREQUENCY deplace la zone",
         1.0f,
         [] (VeloutaProcessor& p, VeloutaEditor&)
         { p.parametres().getParameter ("frequence")->setValueNotifyingHost (0.8f); }},
        {"Listen et WIDE",
         1.0f,
         [] (VeloutaProcessor& p, VeloutaEditor&)
         {
             p.parametres().getParameter ("ecoute")->setValueNotifyingHost (1.0f);
             p.parametres().getParameter ("mode")->setValueNotifyingHost (1.0f);
         }},
        {"autre palette",
         1.0f,
         [] (VeloutaProcessor&, VeloutaEditor&) { velouta::paletteActuelle = &velouta::SOMBRE; }},
        {"autre taille", 1.0f, [] (VeloutaProcessor&, VeloutaEditor& e) { e.setSize (1010, 660); }},
        {"echelle 2", 2.0f, [] (VeloutaProcessor&, VeloutaEditor&) {}},
    };
    for (const auto& c : cas)
    {
        auto p = aides::processeur (2, 48000.0);
        aides::Fenetre f (*p);
        const auto avant = vue (*f, 1.0f);
        c.changer (*p, *f);
        const auto apres = vue (*f, c.echelle);

        auto pNeuf = aides::processeur (2, 48000.0);
        aides::Fenetre neuve (*pNeuf);
        c.changer (*pNeuf, *neuve);
        const auto reference = vue (*neuve, c.echelle);
        velouta::paletteActuelle = &velouta::CLAIR;

        EXPECT_NE (ecarts (avant, apres), 0) << c.nom;
        EXPECT_EQ (ecarts (apres, reference), 0) << c.nom;
    }
}

TEST (EditeurVie, OuvrirEtFermer200FoisPendantQueLeSonPasse)
{
    auto p = aides::processeur (2, 48000.0);
    std::atomic<bool> fin {false};
    std::atomic<int> blocs {0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> tampon (2, 512);
            juce::MidiBuffer midi;
            juce::Random hasard (7);
            while (!fin.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        tampon.setSample (c, i, hasard.nextFloat() * 0.2f - 0.1f);
                p->processBlock (tampon, midi);
                blocs.fetch_add (1);
            }
        });

    for (int i = 0; i < 200; ++i)
    {
        aides::Fenetre f (*p);
        ASSERT_EQ (p->getActiveEditor(), f.editeur.get());
        if (i % 20 == 0)
        {
            f->createComponentSnapshot (f->getLocalBounds(), true, i % 40 == 0 ? 1.0f : 2.0f);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        }
    }
    EXPECT_EQ (p->getActiveEditor(), nullptr);

    // The knobs' look-and-feel went with the last knob: a new holder is the only one.
    juce::SharedResourcePointer<velouta::SansDessin> seul;
    EXPECT_EQ (seul.getReferenceCount(), 1);

    const int avant = blocs.load();
    ASSERT_TRUE (aides::attendre ([&] { return blocs.load() > avant; }));
    fin = true;
    audio.join();
}
