// Renders the real editor off-screen, with no display, to PNG pictures at scale 1 and 2, for a
// processor put in a named state. The README's picture comes from here.
//
//     velouta-capture <dossier> [etat ...]
//
// Without a state it renders them all; each gives <dossier>/<etat>.png and <etat>@2x.png.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <map>

namespace
{
using talvero::autoreglage::Etat;

void regler (VeloutaProcessor& p, const char* id, float valeur)
{
    auto* parametre = p.parametres.getParameter (id);
    parametre->setValueNotifyingHost (p.parametres.getParameterRange (id).convertTo0to1 (valeur));
}

void reglerBornes (VeloutaProcessor& p, bool maximum)
{
    for (const char* id : {"seuil", "frequence", "plage", "sortie", "mix"})
    {
        const auto plage = p.parametres.getParameterRange (id);
        regler (p, id, maximum ? plage.end : plage.start);
    }
}

void poserAuto (VeloutaProcessor& p, Etat etat, double secondes, const juce::String& texte)
{
    auto& a = p.autoReglage;
    a.etat = etat;
    a.position = (int)(secondes * p.getSampleRate());
    const std::lock_guard<std::mutex> verrou (a.verrou);
    a.texte = texte;
}

juce::String utf8 (const char* texte)
{
    return juce::String (juce::CharPointer_UTF8 (texte));
}

using Preparation = std::function<void (VeloutaProcessor&)>;

const std::map<juce::String, Preparation>& etats()
{
    static const std::map<juce::String, Preparation> liste {
        {"defaut", [] (VeloutaProcessor&) {}},
        {"minimum", [] (VeloutaProcessor& p) { reglerBornes (p, false); }},
        {"maximum", [] (VeloutaProcessor& p) { reglerBornes (p, true); }},
        {"listen", [] (VeloutaProcessor& p) { regler (p, "ecoute", 1.0f); }},
        {"wide", [] (VeloutaProcessor& p) { regler (p, "mode", 1.0f); }},
        {"auto-repos", [] (VeloutaProcessor& p) { poserAuto (p, Etat::repos, 0.0, {}); }},
        {"auto-lecture", [] (VeloutaProcessor& p) { poserAuto (p, Etat::ecoute, 0.0, {}); }},
        {"auto-ecoute", [] (VeloutaProcessor& p) { poserAuto (p, Etat::ecoute, 2.2, {}); }},
        {"auto-calcul", [] (VeloutaProcessor& p) { poserAuto (p, Etat::calcul, 6.0, {}); }},
        {"auto-pose",
         [] (VeloutaProcessor& p)
         {
             regler (p, "seuil", -26.5f);
             regler (p, "frequence", 5400.0f);
             regler (p, "plage", 9.5f);
             poserAuto (p,
                        Etat::pose,
                        6.0,
                        utf8 ("réglé sur 6 s de voix : Threshold −26,5 dB, Frequency 5,4 kHz, "
                              "Range 9,5 dB."));
         }},
        {"auto-echec",
         [] (VeloutaProcessor& p)
         {
             poserAuto (p,
                        Etat::echec,
                        0.0,
                        utf8 ("Auto : je n'ai rien entendu : lance la lecture d'un passage où "
                              "ta piste joue, puis clique sur Auto."));
         }},
    };
    return liste;
}

bool ecrirePng (const juce::Image& image, const juce::File& fichier)
{
    fichier.deleteFile();
    juce::FileOutputStream flux (fichier);
    juce::PNGImageFormat png;
    return flux.openedOk() && png.writeImageToStream (image, flux);
}

bool capturer (const juce::String& nom, const Preparation& preparer, const juce::File& dossier)
{
    VeloutaProcessor processeur;
    processeur.setRateAndBufferSizeDetails (48000.0, 512);
    processeur.prepareToPlay (48000.0, 512);
    preparer (processeur);

    std::unique_ptr<juce::AudioProcessorEditor> editeur (processeur.createEditorIfNeeded());
    // One refresh tick brings the Auto button and the status line in step with the controller.
    if (auto* e = dynamic_cast<VeloutaEditor*> (editeur.get()))
        e->timerCallback();

    bool ok = true;
    for (const float echelle : {1.0f, 2.0f})
    {
        const auto image =
            editeur->createComponentSnapshot (editeur->getLocalBounds(), true, echelle);
        const auto fichier = dossier.getChildFile (nom + (echelle > 1.0f ? "@2x.png" : ".png"));
        if (!ecrirePng (image, fichier))
        {
            std::cerr << "velouta-capture : impossible d'écrire " << fichier.getFullPathName()
                      << "\n";
            ok = false;
            continue;
        }
        std::cout << fichier.getFullPathName() << " (" << image.getWidth() << " x "
                  << image.getHeight() << ")\n";
    }
    processeur.editorBeingDeleted (editeur.get());
    editeur.reset();
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage : velouta-capture <dossier> [etat ...]\netats :";
        for (const auto& [nom, preparer] : etats())
            std::cerr << " " << nom;
        std::cerr << "\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto dossier = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    dossier.createDirectory();

    juce::StringArray demandes;
    for (int i = 2; i < argc; ++i)
        demandes.add (argv[i]);
    if (demandes.isEmpty())
        for (const auto& [nom, preparer] : etats())
            demandes.add (nom);

    bool ok = true;
    for (const auto& nom : demandes)
    {
        const auto trouve = etats().find (nom);
        if (trouve == etats().end())
        {
            std::cerr << "velouta-capture : état inconnu " << nom << "\n";
            ok = false;
            continue;
        }
        ok = capturer (nom, trouve->second, dossier) && ok;
    }
    return ok ? 0 : 1;
}
