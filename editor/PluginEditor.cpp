/*
 * Builds the plug-in window and keeps it current. The constructor creates the widgets, sets the
 * size, which runs resized() to place them from one shared PlanFenetre, then applies the palette
 * and starts a timer. The timer polls the processor and asks for repaints of the parts that
 * changed. paint() blits a cached layer holding the backdrop, header and panel, then writes the
 * status strip fresh on top. That layer is redrawn when the size, scale or palette changes, so
 * anything that changes more often belongs in the strip or in a widget.
 */
#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"
#include "Bouton.h"
#include "BoutonAuto.h"
#include "Commandes.h"
#include "DecorClair.h"
#include "Ecran.h"
#include "Logo.h"
#include "Textes.h"
#include "Theme.h"

namespace
{
// The tooltips quote behaviour in words (3 seconds of history here, 6 seconds of listening in
// bulleAuto), so a change to those figures elsewhere needs the text changed too.
const char* const bulleEcran =
    "À gauche, le spectre de la voix : la zone TURQUOISE est celle des « s » (au-dessus de "
    "Frequency), et ce que Velouta y retire en ce moment s'y creuse. À droite, les 3 dernières "
    "secondes : le niveau des « s » par rapport à la voix, la ligne du Threshold (ce qui la "
    "dépasse est baissé) et, en dessous, la réduction à chaque « s ».";
const char* const bulleSeuil =
    "Threshold : le seuil des « s ». Velouta compare l'aigu à toute la voix : un « s » est presque "
    "tout dans l'aigu, une voyelle presque rien. Plus le seuil est bas, plus de « s » sont calmés. "
    "Il ne dépend pas du volume : la même voix chantée plus fort ou plus doucement est traitée "
    "pareil.";
const char* const bulleFrequence =
    "Frequency : où commencent les « s ». Tout ce qui est au-dessus est surveillé (et baissé en "
    "mode Split). Allume Listen et tourne ce bouton jusqu'à n'entendre presque plus que les « s ».";
const char* const bullePlage =
    "Range : la réduction la plus forte, en dB. Un « s » bien au-dessus du seuil est baissé de "
    "Range ; un « s » à peine au-dessus, un peu moins.";
const char* const bulleSortie = "Output : le volume de sortie (pour comparer à volume égal).";
const char* const bulleMix =
    "Mix : le mélange avec le son d'origine. DRY = la voix sans Velouta, WET = tout traité.";
const char* const bulleSelecteur =
    "Mode : SPLIT ne baisse que l'aigu (au-dessus de Frequency) pendant le « s » : le corps de la "
    "voix ne bouge pas (conseillé). WIDE baisse toute la voix pendant le « s », comme un "
    "compresseur très rapide.";
const char* const bulleInterrupteur =
    "Listen : pour régler. Tu n'entends plus que la zone des « s » (au-dessus de Frequency), celle "
    "que Velouta surveille. Pense à l'éteindre ensuite !";
const char* const bulleAuto =
    "Auto : lance la lecture et clique. Il écoute ta piste 6 secondes, puis règle les boutons "
    "d'après le son. Clique encore pour revenir aux réglages d'avant.";

// Passed for the threshold knob alone; the other knobs leave creerBouton's aide at null.
const char* const aideSeuil = "plus bas : plus de « s » calmés";

// A knob on one parameter of the table: its caption is the host's name in capitals, its scale
// ends the range's, unless the knob names them itself.
std::unique_ptr<VeloutaEditor::Bouton> creerBouton (juce::AudioProcessorValueTreeState& arbre,
                                                    size_t indice,
                                                    bool grand,
                                                    VeloutaEditor::Bouton::Couleur couleur,
                                                    velouta::VersTexte versTexte,
                                                    const char* texteMin = nullptr,
                                                    const char* texteMax = nullptr,
                                                    const char* aide = nullptr)
{
    const auto& p = velouta::PARAMETRES[indice];
    // A text given by the caller wins over the figure: Mix gets "DRY" and "WET", while a null
    // falls back to texteBorne on the parameter's own min or max.
    const auto bout = [&p] (const char* texte, float valeur)
    { return texte != nullptr ? juce::String (texte) : velouta::texteBorne (p, valeur); };
    // The toRawUTF8() pointers look into temporary strings that live until this full expression
    // ends: they hold for the whole of the knob's constructor and dangle afterwards.
    return std::make_unique<VeloutaEditor::Bouton> (arbre,
                                                    p.id,
                                                    juce::String (p.nom).toUpperCase().toRawUTF8(),
                                                    grand,
                                                    couleur,
                                                    std::move (versTexte),
                                                    bout (texteMin, p.min).toRawUTF8(),
                                                    bout (texteMax, p.max).toRawUTF8(),
                                                    aide);
}

// Width of one line as laid out in this font, extra kerning included. The -1 takes in every glyph
// and the true counts white space, so the two spaces ending "AUTO  " keep their width in
// dessinerBandeau.
float largeurTexte (const juce::Font& police, const juce::String& texte)
{
    juce::GlyphArrangement lettres;
    lettres.addLineOfText (police, texte, 0.0f, 0.0f);
    return lettres.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

// Every widget and the backdrop must exist before setSize(), because resized() dereferences them.
// The timer starts last for the same reason.
VeloutaEditor::VeloutaEditor (VeloutaProcessor& p)
    : AudioProcessorEditor (p)
    , processeur (p)
{
    using Couleur = Bouton::Couleur;

    ecran = std::make_unique<Ecran> (processeur);
    ecran->setTooltip (juce::String::fromUTF8 (bulleEcran));
    addAndMakeVisible (*ecran);

    auto& arbre = processeur.parametres();
    boutonSeuil = creerBouton (
        arbre, velouta::iSeuil, true, Couleur::accent, velouta::texteSeuil, {}, {}, aideSeuil);
    boutonFrequence =
        creerBouton (arbre, velouta::iFrequence, false, Couleur::accent, velouta::texteFrequence);
    boutonPlage = creerBouton (arbre, velouta::iPlage, false, Couleur::accent, velouta::textePlage);
    boutonSortie =
        creerBouton (arbre, velouta::iSortie, false, Couleur::neutre, velouta::texteSortie);
    // The mix's ends read as what they mean rather than as figures.
    boutonMix =
        creerBouton (arbre, velouta::iMix, false, Couleur::accent, velouta::texteMix, "DRY", "WET");
    boutonSeuil->setTooltip (juce::String::fromUTF8 (bulleSeuil));
    boutonFrequence->setTooltip (juce::String::fromUTF8 (bulleFrequence));
    boutonPlage->setTooltip (juce::String::fromUTF8 (bullePlage));
    boutonSortie->setTooltip (juce::String::fromUTF8 (bulleSortie));
    boutonMix->setTooltip (juce::String::fromUTF8 (bulleMix));
    for (auto* b : {boutonSeuil.get(),
                    boutonFrequence.get(),
                    boutonPlage.get(),
                    boutonSortie.get(),
                    boutonMix.get()})
        addAndMakeVisible (*b);

    // getParameter() gives null for an ID the tree doesn't hold, and the result is dereferenced at
    // once: the IDs of iMode and iEcoute must be registered in the processor's tree.
    selecteur = std::make_unique<Selecteur> (*arbre.getParameter (velouta::IDS[velouta::iMode]));
    selecteur->setTooltip (juce::String::fromUTF8 (bulleSelecteur));
    interrupteur =
        std::make_unique<Interrupteur> (*arbre.getParameter (velouta::IDS[velouta::iEcoute]));
    interrupteur->setTooltip (juce::String::fromUTF8 (bulleInterrupteur));
    addAndMakeVisible (*selecteur);
    addAndMakeVisible (*interrupteur);

    boutonAuto = std::make_unique<BoutonAuto> (processeur);
    boutonAuto->setTooltip (juce::String::fromUTF8 (bulleAuto));
    boutonAuto->majEtat();
    // Capturing this is sound because the editor owns the button, so the callback can't outlive
    // it.
    boutonAuto->quandChange = [this] { repaint (plan.message); };
    addAndMakeVisible (*boutonAuto);

    arrierePlan = std::make_unique<talvero::decor::Fond> (decorclair::donnees,
                                                          (size_t)decorclair::donneesSize);

    // Calls resized() synchronously, which fills plan and gives the widgets their bounds.
    setSize (largeur, hauteur);
    // Comes after the widgets are built, so in the first editor of the process their constructors
    // still see the palette that was in force before.
    appliquerTheme();
    startTimer (periodeMs);
}

// Members are destroyed before the Timer base, so the ticks are stopped here, while the widgets
// timerCallback() uses still exist. The tooltip window also drops its pointer to apparence before
// either is destroyed.
VeloutaEditor::~VeloutaEditor()
{
    stopTimer();
    infobulles.setLookAndFeel (nullptr);
}

// Runs from the constructor and again from suivi's callback. It installs CLAIR whatever the system
// appearance, and the closing repaint() lets calqueA() notice the changed pointer.
void VeloutaEditor::appliquerTheme()
{
    const auto& clair = velouta::CLAIR;
    velouta::paletteActuelle = &clair;
    apparence.setColour (juce::TooltipWindow::backgroundColourId, clair.surface);
    apparence.setColour (juce::TooltipWindow::textColourId, clair.texte);
    apparence.setColour (juce::TooltipWindow::outlineColourId, clair.contour);
    infobulles.setLookAndFeel (&apparence);
    repaint();
}

// The plan is computed even before the widgets exist. The null test covers only a call made before
// the display, the first one created; past that point all of them are assumed to be there.
void VeloutaEditor::resized()
{
    plan = velouta::planPour (getWidth(), marge);
    if (ecran == nullptr)
        return;

    boutonAuto->setBounds (plan.boutonAuto);
    ecran->setBounds (plan.ecran);
    boutonSeuil->setBounds (plan.seuil);
    // Paired by index with plan.petits, so the order must stay Frequency, Range, Output, Mix. At
    // 980 wide, Mix lands at x = 16 + 300 + 3 * 156 = 784.
    const std::array<Bouton*, 4> petits {
        boutonFrequence.get(), boutonPlage.get(), boutonSortie.get(), boutonMix.get()};
    for (size_t i = 0; i < petits.size(); ++i)
        petits[i]->setBounds (plan.petits[i]);
    selecteur->setBounds (plan.selecteur);
    interrupteur->setBounds (plan.interrupteur);

    // The shadows follow the new bounds and are part of the backdrop, which is painted into the
    // layer: dropping the layer makes the next paint redraw it even if its pixel size is
    // unchanged.
    calque = {};
    arrierePlan->poserOmbres ({{plan.ecran.toFloat(), 10.0f},
                               {plan.reglages.toFloat(), 10.0f},
                               {boutonAuto->getBounds().toFloat(), 7.0f}});
}

// Each check compares with the last value seen and repaints only on a difference, so an idle
// window costs little at 30 ticks a second.
void VeloutaEditor::timerCallback()
{
    // The system appearance, about once a second: the listener alone misses changes on
    // systems that never notify.
    const int t = tics++;
    // The count runs from 0 to 29, so this passes on every 30th tick: 30 * 33 ms = 990 ms.
    if (t >= 29)
    {
        tics = 0;
        const bool sombre = juce::Desktop::getInstance().isDarkModeActive();
        if (sombre != suivi.sombre)
        {
            // Stored before the callback runs, so the same change isn't announced again a second
            // later.
            suivi.sombre = sombre;
            if (suivi.rappel)
                suivi.rappel (sombre);
        }
    }

    // relie remembers the link state last announced; flipping it makes it match again, and the
    // strip is repainted once per change.
    if (processeur.membre().connecte.load() != relie)
    {
        relie = !relie;
        repaint (plan.message);
    }

    if (ecran->majAffichage())
        ecran->repaint();

    boutonAuto->majEtat();

    const auto texte = processeur.autoReglage().lireTexte();
    // paint() reads this copy rather than the controller's text, so the strip changes only through
    // here.
    if (texte != messageAuto)
    {
        messageAuto = texte;
        repaint (plan.message);
    }
}

juce::String VeloutaEditor::texteLatence() const
{
    // Both written by prepareToPlay, which may run on another thread while this paints.
    const double fe = processeur.frequenceEchantillonnagePreparee();
    // Samples to milliseconds: 72 samples at 48000 Hz give 1.5, shown as "1,5". Until a sample
    // rate is known, 1.5 stands in and the division by zero is avoided.
    const double ms = fe > 0.0 ? processeur.latencePreparee() * 1000.0 / fe : 1.5;
    return juce::String (ms, 1).replaceCharacter ('.', ',');
}

juce::String VeloutaEditor::suffixeLien() const
{
    // Reads the live flag rather than relie, so a repaint asked for by something else already
    // shows the current state.
    return processeur.membre().connecte.load() ? juce::String::fromUTF8 (" · relié à Orbelune")
                                               : juce::String();
}

juce::String VeloutaEditor::texteDescription() const
{
    return juce::String::fromUTF8 (
               "Détection relative : il réagit aux « s », pas au volume de la voix · latence ") +
           texteLatence() + " ms (compensée par le logiciel)" + suffixeLien();
}

void VeloutaEditor::paint (juce::Graphics& g)
{
    const auto& image = calqueA (g.getInternalContext().getPhysicalPixelScaleFactor());
    if (image.isValid())
    {
        juce::Graphics::ScopedSaveState etat (g);
        // Images are drawn with the context's current opacity, so it is set to full first and
        // restored with the saved state.
        g.setOpacity (1.0f);
        // Scales by the image's real size, not by 1 / scale, to absorb rounding. At scale 1.1 the
        // height 686.4 becomes 686 pixels, and 624 / 686 still fills the window exactly.
        g.drawImageTransformed (
            image,
            juce::AffineTransform::scale ((float)getWidth() / (float)image.getWidth(),
                                          (float)getHeight() / (float)image.getHeight()));
    }
    dessinerBandeau (g);
}

// Returns the layer for this scale, redrawing it only when something it depends on has changed.
// The reference is to the member, so it holds only until the next call or resize.
const juce::Image& VeloutaEditor::calqueA (float echelle)
{
    const int w = juce::roundToInt ((float)getWidth() * echelle);
    const int h = juce::roundToInt ((float)getHeight() * echelle);
    // A window with no area gets an empty image; paint() tests isValid() and skips the blit.
    if (w < 1 || h < 1)
    {
        calque = {};
        return calque;
    }

    if (paletteCalque != velouta::paletteActuelle)
    {
        // The widgets buffered to images painted with the old palette too.
        for (auto* enfant : getChildren())
            if (auto* image = enfant->getCachedComponentImage())
                image->invalidateAll();
        calque = {};
    }
    // The scale is compared as well as the size, since close scales can round alike: 1.0 and
    // 1.0003 both give 980 x 624.
    if (!calque.isValid() || calque.getWidth() != w || calque.getHeight() != h ||
        echelleCalque != echelle)
    {
        paletteCalque = velouta::paletteActuelle;
        echelleCalque = echelle;
        ++versionCalque;
        // The backdrop covers the window: no alpha to keep, and the blit becomes a copy.
        calque = juce::Image (juce::Image::RGB, w, h, true);
        juce::Graphics gc (calque);
        // Lets the drawing methods below work in window coordinates while the strokes land at
        // device resolution.
        gc.addTransform (juce::AffineTransform::scale (echelle));
        dessinerCalque (gc);
    }
    return calque;
}

void VeloutaEditor::dessinerCalque (juce::Graphics& g)
{
    // Goes first because it covers the whole image; the header and panel are painted over it.
    arrierePlan->dessiner (g, getWidth(), getHeight());
    dessinerEntete (g);
    dessinerPanneau (g);
}

// The wordmark and its subtitle, on the dark header whatever the palette.
void VeloutaEditor::dessinerEntete (juce::Graphics& g)
{
    using velouta::SOMBRE;
    velouta::dessinerLogo (
        g,
        {(float)plan.entete.getX(), (float)(plan.entete.getY() + plan.entete.getHeight() / 2)},
        15.0f,
        SOMBRE.logoTexte,
        SOMBRE.logoDebut,
        SOMBRE.logoFin);

    // Set after the logo, which leaves its own fill and opacity in g.
    g.setColour (SOMBRE.texteDiscret);
    g.setFont (velouta::police (12.0f, false));
    g.drawText (juce::String::fromUTF8 (
                    "le de-esser : calme les « s » qui sifflent, sans assourdir la voix"),
                plan.xSousTitre,
                plan.entete.getY(),
                std::max (0, plan.entete.getRight() - plan.xSousTitre),
                plan.entete.getHeight(),
                juce::Justification::centredLeft,
                false);
}

// The settings' panel: its gradient, the glow behind the threshold knob, its frame, top
// highlight and the grooves between its groups.
void VeloutaEditor::dessinerPanneau (juce::Graphics& g)
{
    const auto& pal = *velouta::paletteActuelle;
    const auto P = plan.reglages.toFloat();
    g.setGradientFill (
        juce::ColourGradient::vertical (pal.panneauHaut, P.getY(), pal.panneauBas, P.getBottom()));
    g.fillRoundedRectangle (P, 10.0f);
    {
        juce::Graphics::ScopedSaveState etat (g);
        // The glow is taller than the room above the knob: its centre is at y = 302 + 10 + 96 =
        // 408, so a radius of 130 reaches 278, 24 pixels above the panel. The clip cuts that part
        // off.
        g.reduceClipRegion (plan.reglages);
        const auto B = boutonSeuil->getBounds().toFloat();
        const juce::Point<float> c {B.getX() + B.getWidth() / 2.0f, B.getY() + 96.0f};
        // The second point, 130 to the right, sets the radius of the radial gradient. Its alpha
        // reaches zero right at the ellipse's edge, so no rim shows.
        g.setGradientFill (juce::ColourGradient (pal.accent.withAlpha ((juce::uint8)0x12),
                                                 c,
                                                 pal.accent.withAlpha ((juce::uint8)0),
                                                 c.translated (130.0f, 0.0f),
                                                 true));
        g.fillEllipse (c.x - 130.0f, c.y - 130.0f, 260.0f, 260.0f);
    }
    g.setColour (pal.cadre);
    // Inset by half a pixel so that the one-pixel stroke, centred on its path, fills whole pixels
    // instead of straddling two.
    g.drawRoundedRectangle (P.getX() + 0.5f,
                            P.getY() + 0.5f,
                            std::max (0.0f, P.getWidth() - 1.0f),
                            std::max (0.0f, P.getHeight() - 1.0f),
                            10.0f,
                            1.0f);
    // One pixel down, just under the frame's top line. The highlight stops 10 short of each side,
    // where the rounded corners begin, and the test below avoids a negative width.
    const int haut = (int)P.getY() + 1;
    if (P.getRight() - 10.0f > P.getX() + 10.0f)
    {
        g.setColour (pal.reflet.withAlpha ((juce::uint8)0x0f));
        g.fillRect (
            juce::Rectangle<float> (P.getX() + 10.0f, (float)haut, P.getWidth() - 20.0f, 1.0f));
    }
    // A groove is a dark line with a faint light one right beside it, here at x = 292 and 293. The
    // plan leaves it empty when the panel is too small.
    if (!plan.sillonVertical.isEmpty())
    {
        const auto colonne = plan.sillonVertical.toFloat();
        g.setColour (pal.ombre.withAlpha ((juce::uint8)0x8c));
        g.fillRect (colonne);
        g.setColour (pal.reflet.withAlpha ((juce::uint8)0x0d));
        g.fillRect (colonne.translated (1.0f, 0.0f));
    }
    if (!plan.sillonHorizontal.isEmpty())
    {
        const auto ligne = plan.sillonHorizontal.toFloat();
        g.setColour (pal.ombre.withAlpha ((juce::uint8)0x73));
        g.fillRect (ligne);
        g.setColour (pal.reflet.withAlpha ((juce::uint8)0x0d));
        g.fillRect (ligne.translated (0.0f, 1.0f));
    }
}

// With no Auto message, the description takes the whole line. Otherwise the latency is placed
// first, at the right, and the prefix and message share what is left.
void VeloutaEditor::dessinerBandeau (juce::Graphics& g)
{
    using velouta::SOMBRE;
    // The plug-in's description, or the Auto controller's last word.
    const auto R = plan.message;
    const auto N = texteLatence();
    const auto S = suffixeLien();
    const auto policeLigne = velouta::police (11.0f, false);
    g.setFont (policeLigne);
    g.setColour (SOMBRE.texteDiscret);
    if (messageAuto.isEmpty())
    {
        g.drawFittedText (texteDescription(), R, juce::Justification::centredLeft, 1, 0.85f);
        return;
    }

    const auto droite = "latence " + N + " ms" + S;
    // The 4 extra pixels keep rounding from clipping the last letter, and the minimum keeps the
    // box inside the strip.
    const int w =
        std::min (R.getWidth(), juce::roundToInt (largeurTexte (policeLigne, droite)) + 4);
    g.drawText (droite,
                R.getRight() - w,
                R.getY(),
                w,
                R.getHeight(),
                juce::Justification::centredRight,
                false);
    // Leaves a gap of up to 16 before the latency without going below zero. With 936 wide and w =
    // 100, 836 remain, then 820.
    int reste = R.getWidth() - w;
    reste -= std::min (16, reste);

    // A failure drops the "AUTO" prefix and shows the message in the warning colour and regular
    // weight, from the strip's left edge.
    const bool rate = processeur.autoReglage().etatActuel() == talvero::autoreglage::Etat::echec;
    int debut = R.getX();
    if (!rate)
    {
        const auto policePrefixe =
            velouta::police (10.5f, true).withExtraKerningFactor (velouta::espacement);
        const juce::String prefixe ("AUTO  ");
        const int p =
            std::min (reste, juce::roundToInt (largeurTexte (policePrefixe, prefixe)) + 2);
        g.setColour (SOMBRE.accent);
        g.setFont (policePrefixe);
        g.drawText (
            prefixe, R.getX(), R.getY(), p, R.getHeight(), juce::Justification::centredLeft, false);
        reste -= p;
        debut += p;
    }
    g.setColour (rate ? SOMBRE.attention : SOMBRE.texte);
    g.setFont (velouta::police (11.5f, !rate));
    // Squeezes the letters down to 80% of their width to fit one line before cutting the text
    // short.
    g.drawFittedText (messageAuto,
                      debut,
                      R.getY(),
                      reste,
                      R.getHeight(),
                      juce::Justification::centredLeft,
                      1,
                      0.8f);
}
