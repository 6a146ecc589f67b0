// The editor's controls driven by synthesized mouse events on the real components: knobs,
// Listen switch, mode selector and the Auto button with the real Auto controller.

#include "AidesEditeur.h"
#include "editor/Bouton.h"
#include "editor/BoutonAuto.h"
#include "editor/Commandes.h"
#include "editor/Theme.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using Etat = talvero::autoreglage::Etat;

float normalise (VeloutaProcessor& p, const char* id)
{
    return p.parametres().getParameter (id)->getValue();
}

juce::Colour pixel (juce::Component& c, int x, int y)
{
    return c.createComponentSnapshot (c.getLocalBounds()).getPixelAt (x, y);
}

// The Auto's computation proposes a threshold of -31 dB, once `libre` lets it.
void retenirCalcul (VeloutaProcessor& p, std::atomic<bool>& libre)
{
    p.autoReglage().fonctionCalcul = [&libre] (const juce::AudioBuffer<float>&, double)
    {
        while (!libre.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        return talvero::autoreglage::Resultat {{{"seuil", -31.0f}}, "Auto : fait.", {}};
    };
}

// Blocks of 480 samples of noise, as the host plays them.
void jouerDuBruit (VeloutaProcessor& p, juce::Random& hasard, int nbBlocs)
{
    juce::AudioBuffer<float> bloc (2, 480);
    juce::MidiBuffer midi;
    for (int n = 0; n < nbBlocs; ++n)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 480; ++i)
                bloc.setSample (c, i, hasard.nextFloat() * 0.5f - 0.25f);
        p.processBlock (bloc, midi);
    }
}
} // namespace

TEST (EditeurBouton, GlisserEstUnSeulGesteEtLeDoubleClicRevientAuDefaut)
{
    auto p = aides::processeur (2, 48000.0);
    aides::Fenetre f (*p);
    aides::Hote hote (*p);

    struct Cas
    {
        VeloutaEditor::Bouton* bouton;
        const char* id;
        float course; // pixels for the whole range
    };
    const Cas cas[] = {{f->boutonSeuil.get(), "seuil", 320.0f},
                       {f->boutonFrequence.get(), "frequence", 240.0f},
                       {f->boutonPlage.get(), "plage", 240.0f},
                       {f->boutonSortie.get(), "sortie", 240.0f},
                       {f->boutonMix.get(), "mix", 240.0f}};

    for (const auto& c : cas)
    {
        auto& curseur = c.bouton->curseur;
        auto* parametre = p->parametres().getParameter (c.id);
        aides::regler (*p, c.id, p->parametres().getParameterRange (c.id).convertFrom0to1 (0.1f));
        hote.suivre (p->parametres(), c.id);
        const float avant = parametre->getValue();

        // Up by 48 pixels in three moves, then released: one gesture, the value follows.
        const juce::Point<float> depart {33.0f, 40.0f};
        curseur.mouseDown (aides::souris (curseur, depart, depart));
        for (const float dy : {10.0f, 30.0f, 48.0f})
            curseur.mouseDrag (aides::souris (curseur, depart.translated (0.0f, -dy), depart));
        curseur.mouseUp (aides::souris (curseur, depart.translated (0.0f, -48.0f), depart, {}));

        EXPECT_EQ (hote.debuts, 1) << c.id;
        EXPECT_EQ (hote.fins, 1) << c.id;
        EXPECT_GE (hote.changements, 1) << c.id;
        EXPECT_NEAR (parametre->getValue() - avant, 48.0f / c.course, 0.004f) << c.id;

        // Double-click, then alt-click after another change: both go back to the default.
        curseur.mouseDoubleClick (aides::souris (curseur, depart, depart));
        EXPECT_NEAR (parametre->getValue(), parametre->getDefaultValue(), 1e-5f) << c.id;
        EXPECT_EQ (hote.debuts, 2) << c.id;
        EXPECT_EQ (hote.fins, 2) << c.id;

        aides::regler (*p, c.id, p->parametres().getParameterRange (c.id).convertFrom0to1 (0.9f));
        curseur.mouseDown (aides::souris (curseur,
                                          depart,
                                          depart,
                                          juce::ModifierKeys::leftButtonModifier |
                                              juce::ModifierKeys::altModifier));
        curseur.mouseUp (aides::souris (curseur, depart, depart, juce::ModifierKeys::altModifier));
        EXPECT_NEAR (parametre->getValue(), parametre->getDefaultValue(), 1e-5f) << c.id;
    }
}

TEST (EditeurBouton, ArcEtAiguilleSelonLaValeur)
{
    auto p = aides::processeur (2, 48000.0);
    aides::Fenetre f (*p);
    constexpr float gauche = -2.356194f;
    constexpr float droite = 2.356194f;

    struct Cas
    {
        VeloutaEditor::Bouton* bouton;
        const char* id;
        float valeur;
        bool arc;
        float depuis; // where the value arc starts
        float aiguille;
    };
    const Cas cas[] = {
        // OUTPUT is bipolar: at 0 dB no arc and the pointer straight up; at +12 from the top
        // to the right end.
        {f->boutonSortie.get(), "sortie", 0.0f, false, 0.0f, 0.0f},
        {f->boutonSortie.get(), "sortie", 12.0f, true, 0.0f, droite},
        {f->boutonSortie.get(), "sortie", -12.0f, true, 0.0f, gauche},
        // THRESHOLD's maximum is 0, not above: its arc always starts at the left end.
        {f->boutonSeuil.get(), "seuil", 0.0f, true, gauche, droite},
        {f->boutonSeuil.get(), "seuil", -50.0f, false, gauche, gauche},
        {f->boutonMix.get(), "mix", 50.0f, true, gauche, 0.0f},
    };
    for (const auto& c : cas)
    {
        aides::regler (*p, c.id, c.valeur);
        EXPECT_EQ (c.bouton->arcVisible(), c.arc) << c.id << " " << c.valeur;
        EXPECT_NEAR (c.bouton->angleZero(), c.depuis, 1e-4) << c.id << " " << c.valeur;
        EXPECT_NEAR (c.bouton->angleValeur(), c.aiguille, 1e-4) << c.id << " " << c.valeur;
    }

    // Without a visible arc the pointer is the fixed light grey, straight up from the centre.
    aides::regler (*p, "sortie", 0.0f);
    auto& sortie = *f->boutonSortie;
    const int cx = sortie.getWidth() / 2;
    const auto gris = pixel (sortie, cx, 58 - 12);
    EXPECT_GT (gris.getBrightness(), 0.8f);
    EXPECT_LT (gris.getSaturation(), 0.15f);
}

TEST (EditeurInterrupteur, BasculeSeulementRelacheDansLeCorps)
{
    auto p = aides::processeur (2, 48000.0);
    aides::Fenetre f (*p);
    aides::Hote hote (*p);
    hote.suivre (p->parametres(), "ecoute");
    auto& inter = *f->interrupteur;
    const float largeur = (float)inter.getWidth();

    struct Cas
    {
        const char* quoi;
        juce::Point<float> relache;
        bool bascule;
    };
    const Cas cas[] = {
        {"dans le corps", {80.0f, 38.0f}, true},
        {"haut du corps", {1.0f, 22.0f}, true},
        {"bas du corps", {largeur - 1.0f, 53.5f}, true},
        {"sur le titre", {80.0f, 8.0f}, false},
        {"sur l'explication", {80.0f, 62.0f}, false},
        {"juste sous le corps", {80.0f, 54.0f}, false},
        {"à droite", {largeur + 2.0f, 38.0f}, false},
        {"à gauche", {-1.0f, 38.0f}, false},
    };
    for (const auto& c : cas)
    {
        const bool avant = inter.allume;
        const int gestes = hote.debuts;
        aides::cliquer (inter, {80.0f, 38.0f}, c.relache);
        EXPECT_EQ (inter.allume, c.bascule ? !avant : avant) << c.quoi;
        EXPECT_EQ (normalise (*p, "ecoute") > 0.5f, inter.allume) << c.quoi;
        EXPECT_EQ (hote.debuts - gestes, c.bascule ? 1 : 0) << c.quoi;
        EXPECT_EQ (hote.fins, hote.debuts) << c.quoi;
    }
}

TEST (EditeurSelecteur, NeReagitQueDansSesDeuxSegments)
{
    auto p = aides::processeur (2, 48000.0);
    aides::Fenetre f (*p);
    aides::Hote hote (*p);
    hote.suivre (p->parametres(), "mode");
    auto& sel = *f->selecteur;
    // Width 300: segments of 144 from x = 6 to 150 and from 150 to 294.
    struct Cas
    {
        const char* quoi;
        juce::Point<float> appui;
        int segment; // -1: nothing happens
    };
    const Cas cas[] = {
        {"WIDE", {200.0f, 38.0f}, 1},
        {"WIDE encore : renvoyé", {150.0f, 23.0f}, 1},
        {"SPLIT", {6.0f, 53.0f}, 0},
        {"SPLIT encore : renvoyé", {149.5f, 30.0f}, 0},
        {"titre", {150.0f, 8.0f}, -1},
        {"explication", {200.0f, 62.0f}, -1},
        {"marge gauche", {3.0f, 38.0f}, -1},
        {"marge droite", {296.0f, 38.0f}, -1},
        {"sous le corps", {200.0f, 54.0f}, -1},
    };
    for (const auto& c : cas)
    {
        const int choixAvant = sel.choix;
        const int gestes = hote.debuts;
        const int changements = hote.changements;
        // The press decides; the release is not needed.
        sel.mouseDown (aides::souris (sel, c.appui, c.appui));
        if (c.segment < 0)
        {
            EXPECT_EQ (sel.choix, choixAvant) << c.quoi;
            EXPECT_EQ (hote.debuts, gestes) << c.quoi;
            EXPECT_EQ (hote.changements, changements) << c.quoi;
        }
        else
        {
            EXPECT_EQ (sel.choix, c.segment) << c.quoi;
            EXPECT_EQ (juce::roundToInt (p->parametres().getRawParameterValue ("mode")->load()),
                       c.segment)
                << c.quoi;
            // Even when the value stays, the host hears one gesture carrying it.
            EXPECT_EQ (hote.debuts - gestes, 1) << c.quoi;
            EXPECT_EQ (hote.changements - changements, 1) << c.quoi;
        }
        EXPECT_EQ (hote.fins, hote.debuts) << c.quoi;
    }

    // Hover: only the segment boxes count.
    sel.mouseMove (aides::souris (sel, {200.0f, 30.0f}, {200.0f, 30.0f}, {}));
    EXPECT_EQ (sel.survol, 1);
    sel.mouseMove (aides::souris (sel, {200.0f, 10.0f}, {200.0f, 10.0f}, {}));
    EXPECT_EQ (sel.survol, -1);
    sel.mouseMove (aides::souris (sel, {20.0f, 30.0f}, {20.0f, 30.0f}, {}));
    EXPECT_EQ (sel.survol, 0);
    sel.mouseExit (aides::souris (sel, {400.0f, 30.0f}, {400.0f, 30.0f}, {}));
    EXPECT_EQ (sel.survol, -1);
}

TEST (EditeurCommandes, UnChangementCoteHoteRedessineLaCommande)
{
    auto p = aides::processeur (2, 48000.0);
    aides::Fenetre f (*p);
    auto& inter = *f->interrupteur;
    auto& sel = *f->selecteur;
    const auto lampeEteinte = pixel (inter, 20, 38);
    EXPECT_EQ (lampeEteinte, velouta::CLAIR.voyantEteint);
    // Inside each segment's pill, clear of its label.
    const auto splitAvant = pixel (sel, 20, 38);

    // Automation arrives from the host's own thread; the controls follow on the message thread.
    std::thread hote (
        [&]
        {
            aides::regler (*p, "ecoute", 1.0f);
            aides::regler (*p, "mode", 1.0f);
        });
    hote.join();
    ASSERT_TRUE (aides::attendre ([&] { return inter.allume && sel.choix == 1; }));

    EXPECT_EQ (pixel (inter, 20, 38), velouta::CLAIR.voyant);
    // SPLIT lost its turquoise pill, WIDE has it.
    EXPECT_NE (pixel (sel, 20, 38), splitAvant);
    EXPECT_NEAR (pixel (sel, 164, 38).getHue(), splitAvant.getHue(), 0.02f);

    // Any value that rounds to WIDE shows WIDE.
    p->parametres().getParameter ("mode")->setValueNotifyingHost (0.6f);
    EXPECT_EQ (sel.choix, 1);
}

TEST (EditeurBoutonAuto, LaLegendeSuitLeControleur)
{
    auto p = aides::processeur (2, 48000.0);
    std::atomic<bool> libre {false};
    retenirCalcul (*p, libre);
    aides::regler (*p, "seuil", -20.0f);

    aides::Fenetre f (*p);
    auto& bouton = *f->boutonAuto;
    int changes = 0;
    bouton.quandChange = [&] { ++changes; };
    EXPECT_EQ (bouton.texte, "AUTO");

    const juce::Point<float> dedans {100.0f, 16.0f};
    // Released outside: nothing.
    aides::cliquer (bouton, dedans, {100.0f, 40.0f});
    EXPECT_EQ (p->autoReglage().etatActuel(), Etat::repos);
    EXPECT_EQ (changes, 0);

    aides::cliquer (bouton, dedans);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (bouton.etatAffiche, (int)Etat::ecoute);
    EXPECT_EQ (bouton.texte, juce::String::fromUTF8 ("LANCE LA LECTURE…"));

    // A little over a second of sound, in blocks, as the host plays: the countdown starts.
    juce::Random hasard (3);
    const auto jouer = [&] (int nbBlocs) { jouerDuBruit (*p, hasard, nbBlocs); };
    jouer (110);
    bouton.majEtat();
    EXPECT_EQ (bouton.texte, juce::String::fromUTF8 ("ÉCOUTE… 5 s"));
    EXPECT_NEAR (bouton.progression, 110.0f * 480.0f / 288000.0f, 1e-4f);
    jouer (400);
    bouton.majEtat();
    EXPECT_EQ (bouton.texte, juce::String::fromUTF8 ("ÉCOUTE… 1 s"));

    // Full before the controller's timer has noticed: already "CALCUL…".
    jouer (100);
    bouton.majEtat();
    EXPECT_EQ (p->autoReglage().etatActuel(), Etat::ecoute);
    EXPECT_EQ (bouton.texte, juce::String::fromUTF8 ("CALCUL…"));

    ASSERT_TRUE (aides::attendre ([&] { return p->autoReglage().etatActuel() == Etat::calcul; }));
    bouton.majEtat();
    EXPECT_EQ (bouton.texte, juce::String::fromUTF8 ("CALCUL…"));
    aides::cliquer (bouton, dedans);
    EXPECT_EQ (p->autoReglage().etatActuel(), Etat::calcul);
    EXPECT_EQ (bouton.texte, juce::String::fromUTF8 ("CALCUL…"));

    libre = true;
    ASSERT_TRUE (aides::attendre ([&] { return p->autoReglage().etatActuel() == Etat::pose; }));
    bouton.majEtat();
    EXPECT_EQ (bouton.texte, "ANNULER L'AUTO");
    EXPECT_FLOAT_EQ (p->parametres().getRawParameterValue ("seuil")->load(), -31.0f);
    // The button turns turquoise.
    const auto fond = pixel (bouton, 180, 4);
    EXPECT_GT (fond.getGreen(), fond.getRed() + 60);

    aides::cliquer (bouton, dedans);
    EXPECT_EQ (bouton.texte, "AUTO");
    EXPECT_FLOAT_EQ (p->parametres().getRawParameterValue ("seuil")->load(), -20.0f);
    EXPECT_EQ (changes, 3);
}

TEST (EditeurBoutonAuto, AvantLaPreparationLeClicEchoueEtLaLegendeResteAuto)
{
    VeloutaProcessor p;
    aides::Fenetre f (p);
    auto& bouton = *f->boutonAuto;
    aides::cliquer (bouton, {100.0f, 16.0f});
    EXPECT_EQ (p.autoReglage().etatActuel(), Etat::echec);
    EXPECT_EQ (bouton.etatAffiche, (int)Etat::echec);
    EXPECT_EQ (bouton.texte, "AUTO");
    EXPECT_EQ (bouton.progression, 0.0f);

    // The status line takes the controller's text on the next refresh tick.
    f->timerCallback();
    EXPECT_EQ (f->messageAuto, p.autoReglage().lireTexte());
    EXPECT_TRUE (f->messageAuto.startsWith ("Auto : "));
}
