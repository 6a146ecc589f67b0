// The LV2 entry points hosts find. The framework's LV2 wrapper does the real work; its own entry
// points are renamed when it is compiled (CMakeLists.txt) and this layer wraps them, to mend what
// the wrapper does not do for the hosts users have on Linux:
//  - it requires the host's URI map: a host that gives none (ecasound gives no feature at all,
//    lv2proc and Mixxx refuse plug-ins that require any) gets the layer's own (CarteUrid);
//  - it starts only when the host's maximum block length is a 4-byte atom:Int or an atom:Long and
//    the host gives the options and bounded-block-length features: Audacity 3.2 (an 8-byte
//    atom:Int) and ffmpeg's filter (no options at all) could not instantiate it. FonctionsHote
//    puts what the host gives into the wrapper's form, and runs longer than the wrapper was
//    prepared for are cut here;
//  - it publishes the seven settings only as patch properties, which hosts that speak control
//    ports only (PipeWire's filter chain, ffmpeg, Audacity's controls) can neither see nor set:
//    they are also control input ports, numbered after the wrapper's (PortsReglages). Which
//    numbers the wrapper gives its ports is read from the description it wrote, the one hosts
//    read, when an instance starts (lireNumerotation);
//  - it ignores patch:Get: here it is answered with the settings' current values;
//  - it writes a preset without a name, message ports hosts must connect, an enabled port that
//    GStreamer presents as off, and entries the LV2 schemas refuse: the description files are
//    mended as they are written (Turtle), and the factory presets are added to them.
// Everything else goes to the wrapper untouched; the handle hosts hold is this layer's, so every
// entry point that receives one (the state interface, the window's instance access) is wrapped.

#include "CarteUrid.h"
#include "FonctionsHote.h"
#include "PortsReglages.h"
#include "Turtle.h"

#include "../../processor/EtatSur.h"
#include "../../processor/PluginProcessor.h"
#include "../Creation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/util.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

extern "C" const LV2_Descriptor* velouta_lv2_descriptor_cadre (uint32_t index);
extern "C" const LV2UI_Descriptor* velouta_lv2ui_descriptor_cadre (uint32_t index);

namespace velouta::lv2
{

namespace
{
    const LV2_Descriptor& cadre()
    {
        static const LV2_Descriptor* d = velouta_lv2_descriptor_cadre (0);
        return *d;
    }

    // The wrapper's port numbers are its own (today the audio ports, then its message ports and
    // three controls) and it writes them into the description; the layer's settings follow them
    // there. Rather than a copy of that numbering here, which a framework numbering otherwise
    // would silently break, each instance reads it from the bundle's description, the numbers
    // every host connects by, and refuses to start if that is not as the layer expects.
    LectureNumerotation numerotation (const char* bundle)
    {
        const auto dsp = juce::File (juce::CharPointer_UTF8 (bundle)).getChildFile ("dsp.ttl");
        if (!dsp.existsAsFile())
            return {{}, dsp.getFullPathName().toStdString() + " is missing"};
        // Line ends as the framework writes them, whatever a copy of the bundle has made of them.
        return lireNumerotation (dsp.loadFileAsString().replace ("\r\n", "\n").toStdString());
    }

    // Room for the wrapper's own messages in the runs cut from a longer one: its description asks
    // hosts for at least 72 bytes a parameter plus 8192.
    constexpr std::size_t capaciteAtomes = 16384;

    // Where the wrapper keeps its state: one atom:String under this key.
    juce::String cleEtat()
    {
        return juce::String (JucePlugin_LV2URI) + ":StateString";
    }

    struct Urids
    {
        explicit Urids (const LV2_URID_Map& carte)
        {
            const auto m = [&] (const char* uri) { return carte.map (carte.handle, uri); };
            objet = m (LV2_ATOM__Object);
            blanc = m (LV2_ATOM__Blank);
            urid = m (LV2_ATOM__URID);
            sequence = m (LV2_ATOM__Sequence);
            morceau = m (LV2_ATOM__Chunk);
            demande = m (LV2_PATCH__Get);
            propriete = m (LV2_PATCH__property);
            texte = m (LV2_ATOM__String);
            etat = m (cleEtat().toRawUTF8());
            for (std::size_t i = 0; i < nbParametres; ++i)
                parametres[i] =
                    m ((juce::String (JucePlugin_LV2URI) + ":" + PARAMETRES[i].id).toRawUTF8());
        }

        LV2_URID objet, blanc, urid, sequence, morceau, demande, propriete;
        // The wrapper's state (cleEtat).
        LV2_URID texte, etat;
        std::array<LV2_URID, nbParametres> parametres {};
    };

    struct Instance
    {
        Instance (const NumerotationPorts& n,
                  std::unique_ptr<CarteUrid> propre,
                  const LV2_URID_Map& carte,
                  uint32_t bloc)
            : ports (n)
            , reglages (n.premierReglage)
            , carteLocale (std::move (propre))
            , urids (carte)
            , blocMax (bloc)
        {
            sequenceVide.atom = {sizeof (LV2_Atom_Sequence_Body), urids.sequence};
        }

        LV2_Handle cadre = nullptr;
        const NumerotationPorts ports;
        std::array<juce::RangedAudioParameter*, nbParametres> parametres {};
        PortsReglages reglages;
        const std::unique_ptr<CarteUrid> carteLocale; // when the host gives no map
        const Urids urids;
        const uint32_t blocMax;

        // What the host connected, for the runs cut from a longer one. Hosts that speak only
        // audio and control ports (PipeWire's filter chain) leave the message ports unconnected,
        // which the wrapper does not allow for: it then reads an empty sequence and writes aside.
        std::vector<float*> audio = std::vector<float*> (ports.audio);
        LV2_Atom_Sequence sequenceVide {};
        const LV2_Atom_Sequence* entree = &sequenceVide;
        LV2_Atom_Sequence* sortie = nullptr; // null: not connected, messages go aside
        std::vector<uint64_t> sortieEcartee =
            std::vector<uint64_t> (capaciteAtomes / sizeof (uint64_t));

        // The place aside for messages, emptied for a run's writing.
        LV2_Atom_Sequence* ecart()
        {
            auto* e = reinterpret_cast<LV2_Atom_Sequence*> (sortieEcartee.data());
            e->atom = {static_cast<uint32_t> (capaciteAtomes - sizeof (LV2_Atom)), urids.morceau};
            return e;
        }

        JUCE_LEAK_DETECTOR (Instance)
    };

    Instance& instance (LV2_Handle h)
    {
        return *static_cast<Instance*> (h);
    }

    void lierParametres (Instance& i, juce::AudioProcessor& processeur)
    {
        for (auto* p : processeur.getParameters())
            if (auto* avecId = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (const auto k = indice (avecId->getParameterID().toStdString());
                    k < nbParametres)
                    i.parametres[k] = avecId;
    }

    LV2_Handle instancier (const LV2_Descriptor*,
                           double fe,
                           const char* bundle,
                           const LV2_Feature* const* fonctions)
    {
        const auto numeros = numerotation (bundle);
        if (!numeros.erreur.empty())
        {
            std::cerr << "Velouta : description illisible (" << numeros.erreur << ").\n";
            return nullptr;
        }
        const LV2_URID_Map* carte = nullptr;
        for (auto f = fonctions; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
                carte = static_cast<const LV2_URID_Map*> ((*f)->data);
        auto propre = carte == nullptr ? std::make_unique<CarteUrid>() : nullptr;
        if (propre != nullptr)
            carte = &propre->carte();

        const FonctionsHote hote (fonctions, *carte);
        auto i =
            std::make_unique<Instance> (numeros.ports, std::move (propre), *carte, hote.blocMax());
        juce::AudioProcessor* cree = nullptr;
        surCreationProcesseur = [&cree] (juce::AudioProcessor& p) { cree = &p; };
        i->cadre = cadre().instantiate (&cadre(), fe, bundle, hote.liste());
        surCreationProcesseur = nullptr;
        if (i->cadre == nullptr || cree == nullptr)
        {
            if (i->cadre != nullptr)
                cadre().cleanup (i->cadre);
            return nullptr;
        }
        if (i->carteLocale != nullptr)
            i->carteLocale->figer();
        lierParametres (*i, *cree);
        cadre().connect_port (i->cadre, i->ports.atomesEntree, &i->sequenceVide);
        cadre().connect_port (i->cadre, i->ports.atomesSortie, i->ecart());
        return i.release();
    }

    void connecter (LV2_Handle h, uint32_t port, void* donnees)
    {
        auto& i = instance (h);
        if (i.reglages.connecter (port, donnees))
            return;
        if (port < i.ports.audio)
            i.audio[port] = static_cast<float*> (donnees);
        else if (port == i.ports.atomesEntree)
        {
            i.entree = donnees != nullptr ? static_cast<const LV2_Atom_Sequence*> (donnees)
                                          : &i.sequenceVide;
            donnees = const_cast<LV2_Atom_Sequence*> (i.entree);
        }
        else if (port == i.ports.atomesSortie)
        {
            i.sortie = static_cast<LV2_Atom_Sequence*> (donnees);
            if (donnees == nullptr)
                donnees = i.ecart();
        }
        cadre().connect_port (i.cadre, port, donnees);
    }

    // On the audio thread, as the wrapper applies the host's patch:Set: the framework's own way of
    // setting a parameter from the host.
    void appliquerPort (Instance& i, std::size_t k, float valeur)
    {
        if (auto* p = i.parametres[k])
            if (const float n = p->convertTo0to1 (valeur); n != p->getValue())
                p->setValueNotifyingHost (n);
    }

    // A patch:Get, for one setting or all: the wrapper tells the host a setting's value whenever
    // its listeners hear of it, in the same run, so each one asked for is announced again
    // unchanged.
    void repondreDemandes (Instance& i)
    {
        if (i.entree->atom.type != i.urids.sequence)
            return;
        const auto& u = i.urids;
        for (const auto* evenement = lv2_atom_sequence_begin (&i.entree->body);
             !lv2_atom_sequence_is_end (&i.entree->body, i.entree->atom.size, evenement);
             evenement = lv2_atom_sequence_next (evenement))
        {
            if (evenement->body.type != u.objet && evenement->body.type != u.blanc)
                continue;
            const auto* objet = reinterpret_cast<const LV2_Atom_Object*> (&evenement->body);
            if (objet->body.otype != u.demande)
                continue;
            const LV2_Atom* propriete = nullptr;
            lv2_atom_object_get (objet, u.propriete, &propriete, 0);
            const bool toutes = propriete == nullptr || propriete->type != u.urid;
            for (std::size_t k = 0; k < nbParametres; ++k)
                if (auto* p = i.parametres[k];
                    p != nullptr &&
                    (toutes ||
                     reinterpret_cast<const LV2_Atom_URID*> (propriete)->body == u.parametres[k]))
                    p->sendValueChangedMessageToListeners (p->getValue());
        }
    }

    // A run longer than the wrapper was prepared for goes through in pieces. The host's messages
    // are read in the first; the later pieces get an empty input and write theirs aside, so that
    // the first piece's answers stay where the host reads them.
    void executerEnMorceaux (Instance& i, uint32_t n)
    {
        const auto relier = [&] (uint32_t port, void* d)
        { cadre().connect_port (i.cadre, port, d); };
        for (uint32_t fait = 0; fait < n;)
        {
            const uint32_t m = std::min (i.blocMax, n - fait);
            for (uint32_t p = 0; p < i.ports.audio; ++p)
                if (i.audio[p] != nullptr)
                    relier (p, i.audio[p] + fait);
            if (fait > 0)
            {
                relier (i.ports.atomesEntree, &i.sequenceVide);
                relier (i.ports.atomesSortie, i.ecart());
            }
            cadre().run (i.cadre, m);
            fait += m;
        }
        for (uint32_t p = 0; p < i.ports.audio; ++p)
            relier (p, i.audio[p]);
        relier (i.ports.atomesEntree, const_cast<LV2_Atom_Sequence*> (i.entree));
        relier (i.ports.atomesSortie, i.sortie != nullptr ? i.sortie : i.ecart());
    }

    void executer (LV2_Handle h, uint32_t n)
    {
        auto& i = instance (h);
        i.reglages.lire ([&i] (std::size_t k, float v) { appliquerPort (i, k, v); });
        repondreDemandes (i);
        if (i.sortie == nullptr)
            i.ecart();
        if (n <= i.blocMax)
            cadre().run (i.cadre, n);
        else
            executerEnMorceaux (i, n);
    }

    void activer (LV2_Handle h)
    {
        if (cadre().activate != nullptr)
            cadre().activate (instance (h).cadre);
    }

    void desactiver (LV2_Handle h)
    {
        if (cadre().deactivate != nullptr)
            cadre().deactivate (instance (h).cadre);
    }

    void liberer (LV2_Handle h)
    {
        std::unique_ptr<Instance> i (&instance (h));
        cadre().cleanup (i->cadre);
    }

    // The host's retrieve function as the wrapper sees it: the wrapper decodes the state's text
    // with the framework's base-64 reader, which allocates whatever size the text announces
    // ("-5.AAAA" throws std::bad_alloc out of the host), and hands the block to the processor.
    // A text that the state's checks refuse is not found at all, so the wrapper leaves the
    // settings as they were.
    struct RechercheFiltree
    {
        LV2_State_Retrieve_Function hote;
        LV2_State_Handle poignee;
        const Urids& urids;
        juce::String refus;

        static const void* chercher (
            LV2_State_Handle h, uint32_t cle, size_t* taille, uint32_t* type, uint32_t* drapeaux)
        {
            auto& f = *static_cast<RechercheFiltree*> (h);
            const void* valeur = f.hote (f.poignee, cle, taille, type, drapeaux);
            if (valeur == nullptr || cle != f.urids.etat || *type != f.urids.texte)
                return valeur;
            f.refus = verifier (static_cast<const char*> (valeur), *taille);
            return f.refus.isEmpty() ? valeur : nullptr;
        }

        static juce::String verifier (const char* texte, size_t taille)
        {
            if (taille > (size_t)etat::tailleFichierMaximale)
                return etat::refus ("texte démesuré");
            juce::MemoryBlock bloc;
            juce::String raison =
                etat::decoderTexte (std::string_view (texte, strnlen (texte, taille)), bloc);
            if (raison.isEmpty())
                VeloutaProcessor::lireEtat (bloc.getData(), (int)bloc.getSize(), raison);
            return raison;
        }
    };

    const LV2_State_Interface& etatCadre()
    {
        static const auto* e =
            static_cast<const LV2_State_Interface*> (cadre().extension_data (LV2_STATE__interface));
        return *e;
    }

    const LV2_State_Interface etat {
        [] (LV2_Handle h,
            LV2_State_Store_Function ranger,
            LV2_State_Handle poignee,
            uint32_t options,
            const LV2_Feature* const* fonctions)
        { return etatCadre().save (instance (h).cadre, ranger, poignee, options, fonctions); },
        [] (LV2_Handle h,
            LV2_State_Retrieve_Function chercher,
            LV2_State_Handle poignee,
            uint32_t options,
            const LV2_Feature* const* fonctions)
        {
            auto& i = instance (h);
            RechercheFiltree filtre {chercher, poignee, i.urids, {}};
            LV2_State_Status resultat = LV2_STATE_ERR_UNKNOWN;
            // Nothing may escape into the host; the checks leave only an allocation to fail.
            try
            {
                resultat = etatCadre().restore (
                    i.cadre, RechercheFiltree::chercher, &filtre, options, fonctions);
            }
            catch (...)
            {
            }
            if (filtre.refus.isNotEmpty())
                std::cerr << "Velouta : état refusé (" << filtre.refus.toRawUTF8()
                          << ") : les réglages restent tels quels.\n";
            // Only a state that was there holds the settings: jalv "restores" the port values
            // read from the plug-in's description, finding nothing of ours, before it writes the
            // -c values of its command line.
            if (resultat == LV2_STATE_SUCCESS)
                i.reglages.apresRestauration();
            return resultat;
        }};

    // The framework's description writer (what its build helper asks for) and the layer's mends.
    constexpr const char* uriDescription = "https://lv2-extensions.juce.com/turtle_recall";
    struct Description
    {
        int (*ecrire) (const char*);
    };

    bool retoucher (const juce::File& fichier, Retouche (*retouche) (const std::string&))
    {
        const auto resultat = retouche (fichier.loadFileAsString().toStdString());
        if (!resultat.erreur.empty())
        {
            std::cerr << fichier.getFullPathName() << ": " << resultat.erreur << '\n';
            return false;
        }
        return fichier.replaceWithText (resultat.texte, false, false, "\n");
    }

    // The state the wrapper saves for each factory preset: a processor set to the preset's values
    // as the host's ports would set it, in the wrapper's text form.
    std::array<std::string, PREREGLAGES.size()> etatsPresets()
    {
        const juce::ScopedJuceInitialiser_GUI portee;
        std::array<std::string, PREREGLAGES.size()> etats;
        for (std::size_t k = 0; k < PREREGLAGES.size(); ++k)
        {
            VeloutaProcessor processeur;
            for (auto* p : processeur.getParameters())
                if (auto* avecId = dynamic_cast<juce::RangedAudioParameter*> (p))
                    if (const auto i = indice (avecId->getParameterID().toStdString());
                        i < nbParametres)
                        avecId->setValueNotifyingHost (
                            avecId->convertTo0to1 (PREREGLAGES[k].valeurs[i]));
            juce::MemoryBlock bloc;
            processeur.getStateInformation (bloc);
            etats[k] = bloc.toBase64Encoding().toStdString();
        }
        return etats;
    }

    // The factory presets beside the framework's files: announced in the manifest, described in
    // presets.ttl.
    bool ecrirePresets (const juce::File& dossier)
    {
        const auto manifeste = dossier.getChildFile ("manifest.ttl");
        return manifeste.appendText (annoncesPresets (JucePlugin_LV2URI), false, false, "\n") &&
               dossier.getChildFile ("presets.ttl")
                   .replaceWithText (
                       presetsLv2 (JucePlugin_LV2URI, cleEtat().toStdString(), etatsPresets()),
                       false,
                       false,
                       "\n");
    }

    int ecrireDescription (const char* bibliotheque)
    {
        const auto* description =
            static_cast<const Description*> (cadre().extension_data (uriDescription));
        if (description == nullptr || description->ecrire == nullptr)
            return 1;
        if (const int r = description->ecrire (bibliotheque); r != 0)
            return r;
        const auto dossier = juce::File::getCurrentWorkingDirectory()
                                 .getChildFile (bibliotheque)
                                 .getParentDirectory();
        const auto dsp = [] (const std::string& t) {
            return retoucherDsp (
                t, JucePlugin_LV2URI, {JucePlugin_VersionString, VELOUTA_LICENCE_URI});
        };
        const bool ok = retoucher (dossier.getChildFile ("dsp.ttl"), dsp) &&
                        retoucher (dossier.getChildFile ("ui.ttl"), retoucherUi) &&
                        retoucher (dossier.getChildFile ("manifest.ttl"), retoucherManifeste) &&
                        ecrirePresets (dossier);
        // What every instance will read of the ports, checked where the build still stops.
        if (const auto lu = numerotation (dossier.getFullPathName().toRawUTF8());
            ok && !lu.erreur.empty())
        {
            std::cerr << dossier.getFullPathName() << ": " << lu.erreur << '\n';
            return 1;
        }
        return ok ? 0 : 1;
    }

    const void* donneesExtension (const char* uri)
    {
        static const Description description {ecrireDescription};
        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return &etat;
        if (std::strcmp (uri, uriDescription) == 0)
            return &description;
        // Anything else the wrapper offers would be handed this layer's instance.
        return nullptr;
    }

    // The window: the wrapper's reaches its processor through the host's instance access, which
    // holds this layer's handle.
    LV2UI_Handle instancierFenetre (const LV2UI_Descriptor*,
                                    const char* uriPlugin,
                                    const char* bundle,
                                    LV2UI_Write_Function ecrire,
                                    LV2UI_Controller controleur,
                                    LV2UI_Widget* fenetre,
                                    const LV2_Feature* const* fonctions)
    {
        std::vector<LV2_Feature> copies;
        for (auto f = fonctions; f != nullptr && *f != nullptr; ++f)
        {
            copies.push_back (**f);
            if (std::strcmp ((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*f)->data != nullptr)
                copies.back().data = instance ((*f)->data).cadre;
        }
        std::vector<const LV2_Feature*> liste;
        for (const auto& f : copies)
            liste.push_back (&f);
        liste.push_back (nullptr);
        const auto& c = *velouta_lv2ui_descriptor_cadre (0);
        return c.instantiate (&c, uriPlugin, bundle, ecrire, controleur, fenetre, liste.data());
    }
} // namespace

} // namespace velouta::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace velouta::lv2;
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor d {cadre().URI,
                                   instancier,
                                   connecter,
                                   activer,
                                   executer,
                                   desactiver,
                                   liberer,
                                   donneesExtension};
    return &d;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2UI_Descriptor d = []
    {
        auto copie = *velouta_lv2ui_descriptor_cadre (0);
        copie.instantiate = velouta::lv2::instancierFenetre;
        return copie;
    }();
    return &d;
}
