// A demanding host: loads the built VST3 or LV2 bundle through the framework's own hosting and
// drives it the way the harshest hosts and validators do, all at once. An audio thread feeds
// blocks of every awkward kind (noise, voice, silence, full-scale squares, denormals, NaN and Inf)
// at sizes that change every block, with bypass toggled on the way; the message thread automates
// every parameter, re-prepares at another rate or size without releasing, opens and closes the
// editor and round-trips the state through fresh instances; a third thread restores states while
// the editor is open. Every block is checked. Everything random comes from one seed, printed so
// that a failure can be replayed.
//
// Usage: velouta-stress vst3|lv2 <bundle> [--graine N] [--blocs N]

#include "HoteJuce.h"
#include "MaisonVide.h"
#include "engine/Moteur.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::array<double, 6> frequencesEchantillonnage {
    22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
constexpr std::array<int, 7> taillesMax {1, 64, 256, 512, 1024, 4096, 8192};
constexpr int canaux = 2;

// The look-ahead the plug-in must report follows the engine's own rule.
const int latenceMax = velouta::latencePour (frequencesEchantillonnage.back());

// The first failure, kept for the report; later ones would only be its echoes.
class Echecs
{
public:
    void signaler (const juce::String& texte)
    {
        const std::lock_guard<std::mutex> garde (verrou);
        if (premier.isEmpty())
            premier = texte;
        echoue.store (true);
    }

    bool aEchoue() const { return echoue.load(); }

    juce::String texte()
    {
        const std::lock_guard<std::mutex> garde (verrou);
        return premier;
    }

private:
    std::mutex verrou;
    juce::String premier;
    std::atomic<bool> echoue {false};
};

enum class Signal
{
    bruit,
    voix,
    silence,
    carre,
    denormaux,
    nonFinis,
    nb
};

const char* nomSignal (Signal s)
{
    constexpr const char* noms[] = {
        "bruit", "voix", "silence", "carré", "bruit dénormal", "NaN et Inf"};
    return noms[(int)s];
}

// The audio thread: plays the host's part in the callback, and checks every block it gets back.
class Audio
{
public:
    Audio (juce::AudioPluginInstance& p, juce::uint32 graine, const juce::AudioBuffer<float>& v)
        : plugin (p)
        , hasard ((juce::int64)graine * 7919 + 1)
        , voix (v)
        , buffer (canaux, 8192)
        , entree (canaux, 8192)
    {
        for (auto& h : historique)
            h.assign (latenceMax, 0.0f);
    }

    // The audio thread held for as long as this lives, or left running when `actif` is false.
    class Pause
    {
    public:
        explicit Pause (Audio& a, bool actif = true)
            : audio (actif ? &a : nullptr)
        {
            if (audio != nullptr)
                audio->suspendre();
        }
        ~Pause()
        {
            if (audio != nullptr)
                audio->continuer();
        }

    private:
        Audio* audio;
        JUCE_DECLARE_NON_COPYABLE (Pause)
    };

    void reprendre (double fe, int tailleMax)
    {
        frequenceEchantillonnage = fe;
        tailleBlocMax = tailleMax;
        latence = velouta::latencePour (fe);
        echantillonsDepuisPreparation = 0;
    }

    void demarrer()
    {
        fil = std::thread ([this] { boucler(); });
    }

    void arreter()
    {
        fini.store (true);
        if (fil.joinable())
            fil.join();
    }

    // Lets the audio thread run that many blocks in all: keeps it interleaved with the message
    // thread's changes instead of racing to the end alone.
    std::atomic<long> credit {0};
    std::atomic<long> blocs {0};
    std::atomic<long> blocsContournesVerifies {0};
    std::atomic<long> basculesContournement {0};
    // Counted by whoever restores a state into this instance, before and after the restore.
    std::atomic<long> etatsPoses {0};
    Echecs echecs;

private:
    // Holds the audio thread between two blocks, as a host does around a prepare. The message
    // thread and the state thread may both hold it: it runs again once both have let go.
    void suspendre()
    {
        demandesPause.fetch_add (1);
        while (!enPause.load() && !fini.load())
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    }

    void continuer() { demandesPause.fetch_sub (1); }

    void boucler()
    {
        while (!fini.load())
        {
            if (demandesPause.load() > 0)
            {
                enPause.store (true);
                while (demandesPause.load() > 0 && !fini.load())
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
                enPause.store (false);
                continue;
            }
            if (blocs.load() >= credit.load())
            {
                std::this_thread::sleep_for (std::chrono::microseconds (50));
                continue;
            }
            unBloc();
            blocs.fetch_add (1);
        }
    }

    int tirerTaille()
    {
        // Mostly small and odd sizes, some empty blocks, some at the prepared maximum.
        const int tirage = hasard.nextInt (100);
        if (tirage < 5)
            return 0;
        if (tirage < 15)
            return tailleBlocMax;
        if (tirage < 60)
            return 1 + hasard.nextInt (std::min (tailleBlocMax, 64));
        return 1 + hasard.nextInt (tailleBlocMax);
    }

    void remplir (int n)
    {
        if (--blocsAvantChangementSignal <= 0)
        {
            signal = (Signal)hasard.nextInt ((int)Signal::nb);
            blocsAvantChangementSignal = 1 + hasard.nextInt (40);
        }
        for (int c = 0; c < canaux; ++c)
        {
            auto* x = entree.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                float v = 0.0f;
                switch (signal)
                {
                    case Signal::bruit:
                        v = hasard.nextFloat() - 0.5f;
                        break;
                    case Signal::voix:
                        v = voix.getSample (std::min (c, voix.getNumChannels() - 1),
                                            (int)((positionVoix + i) % voix.getNumSamples()));
                        break;
                    case Signal::silence:
                        v = 0.0f;
                        break;
                    case Signal::carre:
                        v = ((positionVoix + i) / 23) % 2 == 0 ? 1.0f : -1.0f;
                        break;
                    case Signal::denormaux:
                        v = (hasard.nextFloat() - 0.5f) * 1.0e-38f;
                        break;
                    case Signal::nonFinis:
                    {
                        const int t = hasard.nextInt (20);
                        v = t == 0   ? std::numeric_limits<float>::quiet_NaN()
                            : t == 1 ? std::numeric_limits<float>::infinity()
                            : t == 2 ? -std::numeric_limits<float>::infinity()
                                     : hasard.nextFloat() - 0.5f;
                        break;
                    }
                    case Signal::nb:
                        break;
                }
                x[i] = v;
            }
        }
        positionVoix += n;
    }

    void unBloc()
    {
        basculerContournement();
        reprendreApresRestauration();
        const int n = tirerTaille();
        remplir (n);
        traiter (n);
        const bool comparer = contournementComparable();
        for (int c = 0; c < canaux; ++c)
            if (!verifierCanal (c, n, comparer))
                return;
        positionHistorique = (positionHistorique + n) % latence;
        echantillonsDepuisPreparation += n;
        if (contourne)
            echantillonsContournes += n;
        if (comparer && n > 0)
            blocsContournesVerifies.fetch_add (1);
    }

    // Bypass comes and goes in runs long enough to settle.
    void basculerContournement()
    {
        if (--blocsAvantBascule > 0)
            return;
        contourne = !contourne;
        echantillonsContournes = 0;
        blocsAvantBascule = 20 + hasard.nextInt (200);
        poserContournement();
        basculesContournement.fetch_add (1);
    }

    // A restored state carries the bypass switch of the moment it was saved, and settings that
    // glide: put bypass back and let it settle again.
    void reprendreApresRestauration()
    {
        const long poses = etatsPoses.load();
        if (poses == etatsPosesVus)
            return;
        etatsPosesVus = poses;
        echantillonsContournes = 0;
        poserContournement();
    }

    void poserContournement()
    {
        if (auto* p = plugin.getBypassParameter())
            p->setValueNotifyingHost (contourne ? 1.0f : 0.0f);
    }

    void traiter (int n)
    {
        buffer.setSize (canaux, n, false, false, true);
        for (int c = 0; c < canaux; ++c)
            buffer.copyFrom (c, 0, entree, c, 0, n);
        juce::MidiBuffer midi;
        // Held around every block as the framework's own players do: the LV2 host takes it to
        // restore a state that the plug-in cannot take while it runs.
        const juce::ScopedLock verrouRappel (plugin.getCallbackLock());
        plugin.processBlock (buffer, midi);
    }

    // The settle time covers the settings' glide and the reduction's release from its deepest
    // (20 dB at 20 ms per neper: about a quarter of a second), with a margin. A restore in
    // progress (the count is odd between its two steps), or one that began or ended during this
    // block, may have switched bypass under it: such a block is not compared, and the next one
    // starts settling again.
    bool contournementComparable() const
    {
        const long reposage = (long)(0.5 * frequenceEchantillonnage);
        const long posesApres = etatsPoses.load();
        const bool sansRestauration = posesApres == etatsPosesVus && posesApres % 2 == 0;
        return contourne && sansRestauration && echantillonsContournes >= reposage &&
               echantillonsDepuisPreparation >= latence;
    }

    // Every output sample finite and normal; bypassed and settled, the input delayed by the
    // latency. Records the input in the delay line on the way.
    bool verifierCanal (int c, int n, bool comparer)
    {
        const auto* y = buffer.getReadPointer (c);
        const auto* x = entree.getReadPointer (c);
        auto& h = historique[(size_t)c];
        for (int i = 0; i < n; ++i)
        {
            if (!std::isfinite (y[i]) || std::fpclassify (y[i]) == FP_SUBNORMAL)
            {
                echouer (juce::String::fromUTF8 ("sortie non finie ou dénormale : ") +
                         juce::String (y[i]) + " canal " + juce::String (c) +
                         juce::String::fromUTF8 (" échantillon ") + juce::String (i));
                return false;
            }
            // What the look-ahead line holds: the input with NaN, Inf and denormals silenced.
            const float propre =
                std::isfinite (x[i]) && std::fpclassify (x[i]) != FP_SUBNORMAL ? x[i] : 0.0f;
            const auto k = (size_t)((positionHistorique + i) % latence);
            if (comparer && y[i] != h[k])
            {
                echouer (juce::String::fromUTF8 (
                             "contourné : la sortie n'est pas l'entrée retardée de ") +
                         juce::String (latence) + juce::String::fromUTF8 (" échantillons (canal ") +
                         juce::String (c) + juce::String::fromUTF8 (", échantillon ") +
                         juce::String (i) + " : " + juce::String (y[i]) + " au lieu de " +
                         juce::String (h[k]) + ")");
                return false;
            }
            h[k] = propre;
        }
        return true;
    }

    void echouer (const juce::String& texte)
    {
        echecs.signaler (
            "bloc " + juce::String (blocs.load()) + " (" +
            juce::String::fromUTF8 (nomSignal (signal)) + ", " +
            juce::String (frequenceEchantillonnage) + " Hz, " +
            juce::String (buffer.getNumSamples()) + juce::String::fromUTF8 (" échantillons") +
            (contourne ? juce::String::fromUTF8 (", contourné") : "") + ") : " + texte);
    }

    juce::AudioPluginInstance& plugin;
    juce::Random hasard;
    const juce::AudioBuffer<float>& voix;
    juce::AudioBuffer<float> buffer, entree;
    std::array<std::vector<float>, canaux> historique;

    std::atomic<int> demandesPause {0};
    std::atomic<bool> enPause {false}, fini {false};
    std::thread fil;

    // Audio thread only, or the message thread while the audio thread is held.
    double frequenceEchantillonnage = 48000.0;
    int tailleBlocMax = 512;
    int latence = 72;
    long echantillonsDepuisPreparation = 0;
    long positionHistorique = 0;
    long positionVoix = 0;
    Signal signal = Signal::bruit;
    int blocsAvantChangementSignal = 0;
    bool contourne = false;
    long etatsPosesVus = 0;
    int blocsAvantBascule = 50;
    long echantillonsContournes = 0;
};

juce::AudioBuffer<float> lireVoix()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioBuffer<float> v (1, 1);
    v.clear();
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats.createReaderFor (juce::File (VELOUTA_VOIX_DEMO)));
    if (lecteur != nullptr && lecteur->lengthInSamples > 0)
    {
        const int n = (int)std::min<juce::int64> (lecteur->lengthInSamples, 48000 * 20);
        v.setSize ((int)lecteur->numChannels, n);
        lecteur->read (&v, 0, n, 0, true, true);
    }
    return v;
}

struct Compteurs
{
    long changementsParametres = 0;
    long preparations = 0;
    long allersRetoursEtat = 0;
    long ouverturesEditeur = 0;
    std::atomic<long> etatsPosesAilleurs {0};
};

template <typename T, size_t N> T tirer (juce::Random& hasard, const std::array<T, N>& valeurs)
{
    return valeurs[(size_t)hasard.nextInt ((int)N)];
}

// Both of the framework's hosts restore on the message thread only (the VST3 format requires it;
// holding the message manager's lock elsewhere is not enough, a Debug build asserts), so a call
// is posted there, to land between two turns of the loop at a moment the calling thread picks,
// and that thread waits for it. The wait has no way out: the main thread turns the loop until the
// state thread is done, and the posted call refers to the instance.
void attendreLaBoucle (std::function<void()> appel)
{
    auto passe = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync (
        [appel = std::move (appel), passe]
        {
            appel();
            passe->signal();
        });
    passe->wait (-1);
}

// One run against one instance: the audio thread, the state thread, and the message thread's
// events (automation, preparations, the editor, state round trips), one method a kind. The draws
// from the seed come in the same order on every run.
class Scenario
{
public:
    Scenario (HoteJuce& h,
              std::unique_ptr<juce::AudioPluginInstance> p,
              juce::uint32 g,
              juce::Random tirages,
              double f,
              int t)
        : hote (h)
        , lv2 (h.nomFormat == "LV2")
        , graine (g)
        , hasard (tirages)
        , fe (f)
        , tailleMax (t)
        , plugin (std::move (p))
        , voix (lireVoix())
        , audio (*plugin, g, voix)
    {
        for (auto* parametre : plugin->getParameters())
            if (parametre != plugin->getBypassParameter())
                parametres.push_back (parametre);
    }

    void demarrer()
    {
        plugin->prepareToPlay (fe, tailleMax);
        audio.reprendre (fe, tailleMax);
        ++compteurs.preparations;
        audio.demarrer();
        verifierLatence();
        filEtats = std::thread ([this] { restaurerAilleurs(); });
    }

    void derouler (long objectif)
    {
        long prochainePreparation = 150, prochainEditeur = 40, prochainAllerRetour = 100;
        while (audio.blocs.load() < objectif && !echecs.aEchoue())
        {
            audio.credit.store (std::min (objectif, audio.blocs.load() + 8));
            tourner (1);
            automatiser();
            const long b = audio.blocs.load();
            if (b >= prochainePreparation)
            {
                preparer();
                prochainePreparation = audio.blocs.load() + 100 + hasard.nextInt (300);
            }
            if (b >= prochainEditeur)
            {
                basculerEditeur();
                prochainEditeur = b + 20 + hasard.nextInt (150);
            }
            if (b >= prochainAllerRetour)
            {
                allerRetour();
                prochainAllerRetour = audio.blocs.load() + 200 + hasard.nextInt (400);
            }
        }
    }

    // The state thread's restores run in the message loop: it keeps turning until that thread
    // is done.
    void terminer()
    {
        fin.store (true);
        while (!filEtatsFini.load())
            tourner (5);
        filEtats.join();
        editeurOuvert.store (false);
        fermer (editeur);
        audio.arreter();
        plugin->releaseResources();
        tourner (50);
        plugin.reset();
    }

    int rapporter (double secondes)
    {
        const auto nom = hote.nomFormat.toRawUTF8();
        std::printf ("velouta-stress : %s, graine %u : %ld blocs, %ld changements de paramètres, "
                     "%ld préparations, %ld allers-retours d'état, %ld ouvertures de l'éditeur, "
                     "%ld états posés depuis un autre fil, %ld bascules de contournement, "
                     "%ld blocs contournés comparés à l'entrée retardée, %.1f s\n",
                     nom,
                     graine,
                     audio.blocs.load(),
                     compteurs.changementsParametres,
                     compteurs.preparations,
                     compteurs.allersRetoursEtat,
                     compteurs.ouverturesEditeur,
                     compteurs.etatsPosesAilleurs.load(),
                     audio.basculesContournement.load(),
                     audio.blocsContournesVerifies.load(),
                     secondes);
        if (echecs.aEchoue())
        {
            std::printf ("ÉCHEC : %s\n", echecs.texte().toRawUTF8());
            return 1;
        }
        std::printf ("velouta-stress : %s, graine %u : réussi\n", nom, graine);
        return 0;
    }

private:
    // Host automation: a gesture on one or two parameters per turn of the message loop.
    void automatiser()
    {
        for (int k = 1 + hasard.nextInt (2); --k >= 0;)
        {
            auto* p = parametres[(size_t)hasard.nextInt ((int)parametres.size())];
            p->beginChangeGesture();
            p->setValueNotifyingHost (hasard.nextFloat());
            p->endChangeGesture();
            ++compteurs.changementsParametres;
        }
    }

    // The framework's LV2 host reads and writes the plug-in's control ports without a lock when
    // it saves or restores a state, and stores the latency port's value in a plain int during each
    // block: with LV2 those happen only while the audio thread is paused (the latency is read
    // paused with either format, which costs nothing).
    int latenceLue()
    {
        const Audio::Pause pause (audio);
        return plugin->getLatencySamples();
    }

    // Waits for the host to see the latency the plug-in reports: VST3 publishes it through the
    // message thread, LV2 through a port written during a block.
    void verifierLatence()
    {
        const int attendue = velouta::latencePour (fe);
        const auto limite = juce::Time::getMillisecondCounter() + 5000;
        int lue = latenceLue();
        while (lue != attendue && juce::Time::getMillisecondCounter() < limite)
        {
            audio.credit.fetch_add (1);
            tourner (5);
            lue = latenceLue();
        }
        if (lue != attendue)
            echecs.signaler (
                "latence " + juce::String (lue) + " au lieu de " + juce::String (attendue) +
                juce::String::fromUTF8 (" après une préparation à ") + juce::String (fe) + " Hz");
    }

    void preparer()
    {
        // The framework's LV2 host rebuilds its editor window when the plug-in is prepared
        // again, and the window's X11 embedding leaves a callback queued on the deleted one (it
        // crashed this host now and then): with LV2 the editor is closed first, and opens again
        // on its next turn.
        if (lv2 && editeur != nullptr)
        {
            editeurOuvert.store (false);
            fermer (editeur);
        }
        changerDeFormat();
        {
            const Audio::Pause pause (audio);
            plugin->prepareToPlay (fe, tailleMax);
            audio.reprendre (fe, tailleMax);
        }
        ++compteurs.preparations;
        verifierLatence();
    }

    // Another rate or another size, never both the same, and never released first.
    void changerDeFormat()
    {
        const double avant = fe;
        const int tailleAvant = tailleMax;
        while (fe == avant && tailleMax == tailleAvant)
        {
            if (hasard.nextBool())
                fe = tirer (hasard, frequencesEchantillonnage);
            else
                tailleMax = tirer (hasard, taillesMax);
        }
    }

    void basculerEditeur()
    {
        if (editeur != nullptr)
        {
            editeurOuvert.store (false);
            fermer (editeur);
            return;
        }
        tolererErreursX();
        editeur.reset (plugin->createEditorIfNeeded());
        if (editeur == nullptr)
        {
            echecs.signaler (juce::String::fromUTF8 ("l'éditeur ne s'ouvre pas"));
            return;
        }
        ++compteurs.ouverturesEditeur;
        editeurOuvert.store (true);
    }

    // The state goes into a fresh instance and must read back the same; it also joins the states
    // the other thread restores.
    void allerRetour()
    {
        juce::MemoryBlock etat;
        {
            const Audio::Pause pause (audio, lv2);
            plugin->getStateInformation (etat);
        }
        garder (etat);
        juce::String e;
        auto neuf = hote.creer (fe, tailleMax, e);
        if (neuf == nullptr)
        {
            echecs.signaler ("nouvelle instance impossible : " + e);
            return;
        }
        neuf->setStateInformation (etat.getData(), (int)etat.getSize());
        tourner (20);
        juce::MemoryBlock relu;
        neuf->getStateInformation (relu);
        if (relu != etat)
            echecs.signaler (
                juce::String::fromUTF8 (
                    "l'état relu d'une nouvelle instance diffère de l'état posé (") +
                juce::String ((int)etat.getSize()) + juce::String::fromUTF8 (" octets posés, ") +
                juce::String ((int)relu.getSize()) + juce::String::fromUTF8 (" relus)\nposé : ") +
                etat.toString().substring (0, 600) +
                "\nrelu : " + relu.toString().substring (0, 600));
        ++compteurs.allersRetoursEtat;
    }

    void garder (const juce::MemoryBlock& etat)
    {
        const std::lock_guard<std::mutex> garde (verrouEtats);
        etats.push_back (etat);
        if (etats.size() > 16)
            etats.erase (etats.begin());
    }

    // The state thread: restores states taken from the instance itself while the editor is open.
    void restaurerAilleurs()
    {
        juce::Random h ((juce::int64)graine * 31 + 7);
        while (!fin.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
            if (!editeurOuvert.load())
                continue;
            juce::MemoryBlock etat;
            {
                const std::lock_guard<std::mutex> garde (verrouEtats);
                if (etats.empty())
                    continue;
                etat = etats[(size_t)h.nextInt ((int)etats.size())];
            }
            poserAilleurs (etat);
        }
        filEtatsFini.store (true);
    }

    // The LV2 host touches the control ports unlocked, so it restores with the audio paused; the
    // VST3 one while the audio runs.
    void poserAilleurs (const juce::MemoryBlock& etat)
    {
        audio.etatsPoses.fetch_add (1);
        attendreLaBoucle (
            [this, &etat]
            {
                const Audio::Pause pause (audio, lv2);
                plugin->setStateInformation (etat.getData(), (int)etat.getSize());
            });
        // The VST3 host copies the restored values into its parameter cache later, from the
        // message loop; one landing after the bypass is put back would overwrite it with the
        // saved one. Wait until the loop has gone past it.
        if (!lv2)
            attendreLaBoucle ([] {});
        audio.etatsPoses.fetch_add (1);
        compteurs.etatsPosesAilleurs.fetch_add (1);
    }

    HoteJuce& hote;
    const bool lv2;
    const juce::uint32 graine;
    juce::Random hasard;
    double fe;
    int tailleMax;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<juce::AudioProcessorParameter*> parametres;
    const juce::AudioBuffer<float> voix;
    Audio audio;
    Echecs& echecs = audio.echecs;
    Compteurs compteurs;

    std::unique_ptr<juce::AudioProcessorEditor> editeur;
    std::atomic<bool> editeurOuvert {false};

    std::mutex verrouEtats;
    std::vector<juce::MemoryBlock> etats;
    std::atomic<bool> fin {false}, filEtatsFini {false};
    std::thread filEtats;

    JUCE_DECLARE_NON_COPYABLE (Scenario)
};

void annoncer (const juce::String& nomFormat,
               const juce::File& bundle,
               juce::uint32 graine,
               long objectif)
{
    std::printf (
        "velouta-stress : %s, graine %u (rejouer : velouta-stress %s %s --graine %u --blocs %ld)\n",
        nomFormat.toUpperCase().toRawUTF8(),
        graine,
        nomFormat.toRawUTF8(),
        bundle.getFullPathName().toRawUTF8(),
        graine,
        objectif);
    std::fflush (stdout);
}

int lancer (const juce::String& nomFormat,
            const juce::File& bundle,
            juce::uint32 graine,
            long objectif)
{
    annoncer (nomFormat, bundle, graine, objectif);
    juce::String erreur;
    auto hote = trouverPlugin (nomFormat, bundle, erreur);
    if (!hote)
    {
        std::printf ("ÉCHEC : %s\n", erreur.toRawUTF8());
        return 1;
    }
    juce::Random hasard ((juce::int64)graine);
    const double fe = tirer (hasard, frequencesEchantillonnage);
    const int tailleMax = tirer (hasard, taillesMax);
    auto plugin = hote->creer (fe, tailleMax, erreur);
    if (plugin == nullptr)
    {
        std::printf ("ÉCHEC : chargement impossible : %s\n", erreur.toRawUTF8());
        return 1;
    }

    Scenario scenario (*hote, std::move (plugin), graine, hasard, fe, tailleMax);
    scenario.demarrer();
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    scenario.derouler (objectif);
    scenario.terminer();
    return scenario.rapporter ((juce::Time::getMillisecondCounterHiRes() - debut) / 1000.0);
}
} // namespace

int main (int argc, char** argv)
{
    // Whatever the user has installed, the bundle given is the one hosted.
    const MaisonVide maison;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    if (arguments.size() < 2)
    {
        std::fprintf (stderr,
                      "Usage : velouta-stress vst3|lv2 <bundle> [--graine N] [--blocs N]\n");
        return 2;
    }
    auto graine = (juce::uint32)juce::Time::currentTimeMillis();
    long blocs = 6000;
    for (int i = 2; i + 1 < arguments.size(); i += 2)
    {
        if (arguments[i] == "--graine")
            graine = (juce::uint32)arguments[i + 1].getLargeIntValue();
        else if (arguments[i] == "--blocs")
            blocs = (long)arguments[i + 1].getLargeIntValue();
        else
        {
            std::fprintf (stderr, "Option inconnue : %s\n", arguments[i].toRawUTF8());
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // A bundle named relative to the current folder is a path the framework's File refuses.
    return lancer (arguments[0],
                   juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]),
                   graine,
                   blocs);
}
