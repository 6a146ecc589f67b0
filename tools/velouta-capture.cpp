// Renders the real editor off-screen, with no display, to PNG pictures at scale 1 and 2, for a
// processor put in a named state. The README's picture comes from here.
//
//     velouta-capture <dossier> [etat ...]
//
// Without a state it renders them all; each gives <dossier>/<etat>.png and <etat>@2x.png.
// The "voix..." states play the demo voice through the processor, the editor's timer ticking as
// it would, and stop on the passage's strongest sibilant.

#include "editor/PluginEditor.h"
#include "engine/Analyse.h"
#include "processor/PluginProcessor.h"
#include "tools/PairEssai.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{

void regler (VeloutaProcessor& p, const char* id, float valeur)
{
    auto* parametre = p.parametres().getParameter (id);
    parametre->setValueNotifyingHost (p.parametres().getParameterRange (id).convertTo0to1 (valeur));
}

void reglerBornes (VeloutaProcessor& p, bool maximum)
{
    for (const auto& parametre : velouta::PARAMETRES)
        if (velouta::estNombre (parametre))
            regler (p, parametre.id, maximum ? parametre.max : parametre.min);
}

constexpr int tailleBloc = 512;

// The Auto button's states, reached as a user reaches them, on a prepared processor: a click,
// then secondesEntendues of sound. With a whole capture heard, the computation starts: without a
// result its worker never runs and the button stays computing; with one, it is applied. silence:
// the click, then nothing heard for longer than the controller waits.
void jouerAuto (VeloutaProcessor& p,
                double secondesEntendues,
                std::optional<talvero::autoreglage::Resultat> resultat = std::nullopt,
                bool silence = false)
{
    auto& a = p.autoReglage();
    auto maintenant = std::make_shared<double> (0.0);
    a.horloge = [maintenant] { return *maintenant; };
    if (resultat)
    {
        a.fonctionCalcul = [r = *resultat] (const juce::AudioBuffer<float>&, double) { return r; };
        a.demarrerFil = [] (std::function<void()> travail)
        {
            travail();
            return std::thread();
        };
    }
    else
        a.demarrerFil = [] (std::function<void()>) { return std::thread(); };

    a.basculer (p.parametres());
    juce::AudioBuffer<float> ton (1, tailleBloc);
    for (int i = 0; i < tailleBloc; ++i)
        ton.setSample (0, i, 0.3f * std::sin (0.05f * (float)i));
    const int aEntendre = (int)(secondesEntendues * p.getSampleRate());
    for (int fait = 0; fait < aEntendre; fait += tailleBloc)
    {
        const juce::AudioBuffer<float> bloc (
            ton.getArrayOfWritePointers(), 1, std::min (tailleBloc, aEntendre - fait));
        a.ecouter (bloc);
    }
    if (silence)
        *maintenant = 1.0e6;
    if (silence || secondesEntendues >= talvero::autoreglage::secondesCapture)
        for (int tic = 0; tic < 2; ++tic)
            a.timerCallback();
}

// A successful Auto as the user sees it: the proposed values applied and the computation's own
// summary on the status line.
void poserAutoReussi (VeloutaProcessor& p)
{
    using velouta::IDS;
    talvero::autoreglage::Resultat r;
    r.valeurs = {{IDS[velouta::iSeuil], -26.5f},
                 {IDS[velouta::iFrequence], 5400.0f},
                 {IDS[velouta::iPlage], 8.0f}};
    r.message = velouta::messageAuto (5400.0, -26.5, 5.0);
    jouerAuto (p, talvero::autoreglage::secondesCapture, r);
}

juce::AudioBuffer<float> voixDemo()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats.createReaderFor (juce::File (VELOUTA_VOIX_DEMO)));
    juce::AudioBuffer<float> voix (1, lecteur != nullptr ? (int)lecteur->lengthInSamples : 0);
    if (lecteur != nullptr)
        lecteur->read (&voix, 0, voix.getNumSamples(), 0, true, false);
    return voix;
}

const juce::AudioBuffer<float>& laVoix()
{
    static const auto voix = voixDemo();
    return voix;
}

// Plays the voice from its start up to `fin` samples, a 10 ms step at a time; `apres` runs after
// every block with the number of samples played so far.
void jouer (VeloutaProcessor& p, int fin, const std::function<void (int)>& apres)
{
    const auto& voix = laVoix();
    juce::AudioBuffer<float> bloc (2, tailleBloc);
    juce::MidiBuffer midi;
    for (int debut = 0; debut < std::min (fin, voix.getNumSamples()); debut += tailleBloc)
    {
        const int n = std::min (tailleBloc, voix.getNumSamples() - debut);
        bloc.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            bloc.copyFrom (c, 0, voix, 0, debut, n);
        p.processBlock (bloc, midi);
        apres (debut + n);
    }
}

// Where the demo voice has its strongest sibilant, in samples: the highest sibilance level
// among the steps that got reduced, once a full history (2.88 s) is on screen.
int momentSiffle()
{
    static const int moment = []
    {
        VeloutaProcessor p;
        p.setRateAndBufferSizeDetails (48000.0, tailleBloc);
        p.prepareToPlay (48000.0, tailleBloc);
        int vus = 0;
        int meilleur = 0;
        float plusFort = -100.0f;
        jouer (p,
               laVoix().getNumSamples(),
               [&] (int joues)
               {
                   for (const int P = p.mesures().positionHistorique(); vus < P; ++vus)
                   {
                       const auto pas = p.mesures().pas (vus);
                       if (vus >= 300 && pas.reduction > 0.0f && pas.ecart > plusFort)
                       {
                           plusFort = pas.ecart;
                           meilleur = joues;
                       }
                   }
               });
        return meilleur;
    }();
    return moment;
}

// The voice up to its strongest sibilant, the editor ticking every 33 ms of audio as it does in
// a host, then one more tick.
void jouerJusquAuSifflement (VeloutaProcessor& p, VeloutaEditor& e)
{
    int prochainTic = 0;
    const int periode = (int)(p.getSampleRate() * VeloutaEditor::periodeMs / 1000.0);
    jouer (p,
           momentSiffle() + tailleBloc,
           [&] (int joues)
           {
               if (joues >= prochainTic)
               {
                   e.timerCallback();
                   prochainTic += periode;
               }
           });
}

using Preparation = std::function<void (VeloutaProcessor&, VeloutaEditor&)>;

// A state that needs only the processor.
template <typename F> Preparation sansEditeur (F f)
{
    return [f] (VeloutaProcessor& p, VeloutaEditor&) { f (p); };
}

// The stand-in companion of the linked state, kept until that state's pictures are taken.
std::unique_ptr<essai::PairEssai> compagnon;

// Waits for the link member to find the stand-in companion.
bool attendreLien (VeloutaProcessor& p)
{
    for (int i = 0; i < 500 && !p.membre().connecte.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return p.membre().connecte.load();
}

const std::map<juce::String, Preparation>& etats()
{
    static const std::map<juce::String, Preparation> liste {
        {"defaut", sansEditeur ([] (VeloutaProcessor&) {})},
        {"minimum", sansEditeur ([] (VeloutaProcessor& p) { reglerBornes (p, false); })},
        {"maximum", sansEditeur ([] (VeloutaProcessor& p) { reglerBornes (p, true); })},
        {"listen",
         sansEditeur ([] (VeloutaProcessor& p)
                      { regler (p, velouta::IDS[velouta::iEcoute], 1.0f); })},
        {"wide",
         sansEditeur ([] (VeloutaProcessor& p)
                      { regler (p, velouta::IDS[velouta::iMode], 1.0f); })},
        {"auto-repos", sansEditeur ([] (VeloutaProcessor&) {})},
        {"auto-lecture", sansEditeur ([] (VeloutaProcessor& p) { jouerAuto (p, 0.0); })},
        {"auto-ecoute", sansEditeur ([] (VeloutaProcessor& p) { jouerAuto (p, 2.2); })},
        {"auto-calcul",
         sansEditeur ([] (VeloutaProcessor& p)
                      { jouerAuto (p, talvero::autoreglage::secondesCapture); })},
        {"auto-pose", sansEditeur ([] (VeloutaProcessor& p) { poserAutoReussi (p); })},
        {"auto-echec",
         sansEditeur ([] (VeloutaProcessor& p) { jouerAuto (p, 0.0, std::nullopt, true); })},
        {"voix", [] (VeloutaProcessor& p, VeloutaEditor& e) { jouerJusquAuSifflement (p, e); }},
        {"voix-listen",
         [] (VeloutaProcessor& p, VeloutaEditor& e)
         {
             regler (p, velouta::IDS[velouta::iEcoute], 1.0f);
             jouerJusquAuSifflement (p, e);
         }},
        {"voix-wide",
         [] (VeloutaProcessor& p, VeloutaEditor& e)
         {
             regler (p, velouta::IDS[velouta::iMode], 1.0f);
             jouerJusquAuSifflement (p, e);
         }},
        {"voix-auto-pose",
         [] (VeloutaProcessor& p, VeloutaEditor& e)
         {
             poserAutoReussi (p);
             jouerJusquAuSifflement (p, e);
         }},
        {"voix-relie",
         [] (VeloutaProcessor& p, VeloutaEditor& e)
         {
             compagnon = std::make_unique<essai::PairEssai> (talvero::reseau::premierPort());
             if (!attendreLien (p))
                 std::cerr << "velouta-capture : le compagnon d'essai n'a pas été trouvé\n";
             jouerJusquAuSifflement (p, e);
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

    std::unique_ptr<VeloutaEditor> editeur (
        dynamic_cast<VeloutaEditor*> (processeur.createEditorIfNeeded()));
    preparer (processeur, *editeur);
    // One refresh tick brings the Auto button and the status line in step with the controller.
    editeur->timerCallback();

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
    compagnon.reset();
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
    // The stand-in companion of the linked state listens on ports of our own, clear of a real one.
    const auto base = std::to_string (30000 + 8 * (int)(::getpid() % 2000));
    ::setenv ("TALVERO_PORT_ESSAI", base.c_str(), 0);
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
