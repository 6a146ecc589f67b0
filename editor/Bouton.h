#pragma once

// A rotary knob on one parameter. An invisible slider takes the mouse and speaks to the host;
// the knob paints everything itself: caption, arc and ticks, scale ends, the dark knurled dial,
// its value and an optional hint.

#include "Attaches.h"
#include "PluginEditor.h"
#include "Textes.h"
#include "Theme.h"

class VeloutaEditor::Bouton : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum class Couleur
    {
        accent = 0,
        neutre = 1
    };

    Bouton (juce::AudioProcessorValueTreeState& parametres,
            const juce::String& identifiant,
            const char* nom,
            bool grand,
            Couleur couleur,
            velouta::VersTexte versTexte,
            const char* texteMin,
            const char* texteMax,
            const char* aide);
    ~Bouton() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The knob lets its slider take the mouse, and the tooltip window asks the component under
    // the mouse: the slider has to carry the same text.
    void setTooltip (const juce::String& texte) override;

    // One look-and-feel for all the knobs alive, made with the first and gone with the last,
    // so it never outlives the framework.
    juce::SharedResourcePointer<velouta::SansDessin> sansDessin;
    juce::Slider curseur;
    std::unique_ptr<AttacheCurseur> attache;
    juce::String nom;
    juce::String texteMin;
    juce::String texteMax;
    juce::String aide;
    bool grand = false;
    Couleur couleur = Couleur::accent;
    velouta::VersTexte versTexte;

    // Dial geometry in the knob's own coordinates.
    struct Cotes
    {
        float cote;          // slider square side
        float cy;            // dial centre
        float arc;           // arc radius
        float corps;         // dial body radius
        float bandeTitre;    // caption band height
        float policeTitre;   // caption font height
        float epaisseur;     // arc thickness
        int divisions;       // scale divisions
        float graduationIn;  // tick inner radius
        float majeureOut;    // major tick outer radius
        float mineureOut;    // minor tick outer radius
        float policeEchelle; // scale label font height
        float distanceEchelle;
        int stries;          // knurl lines
        float ombreAiguille; // pointer shadow thickness
        float aiguille;      // pointer thickness
        float centreValeur;  // value text centre y
        float hauteurValeur; // value text box height
        float policeValeur;  // value text font height
        int course;          // mouse drag for the full range, pixels
    };

    static const Cotes& cotes (bool grand);

    // Angles, clockwise from 12 o'clock: the value's, and where the value arc starts.
    float angleValeur();
    float angleZero();
    bool arcVisible();

private:
    juce::Point<float> centre() const;
    juce::Colour accent() const;

    // The paint's layers, from the back.
    void peindreTitre (juce::Graphics& g);
    void peindreArc (juce::Graphics& g);
    void peindreGraduations (juce::Graphics& g);
    void peindreCadran (juce::Graphics& g);
    void peindreAiguille (juce::Graphics& g);
    void peindreValeur (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bouton)
};
