// The Auto controller driven as the plug-in drives it: blocks into ecouter, clicks into basculer,
// and its real juce::Timer and worker thread run by a message loop in the test. Time is the
// controller's replaceable clock, so 25 seconds pass at once without changing what it does.

#include "Aides.h"
#include "Signaux.h"

#include "engine/Analyse.h"
#include "talvero/autoreglage/Auto.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace
{
using talvero::autoreglage::Auto;
using talvero::autoreglage::Etat;
using talvero::autoreglage::Resultat;
using talvero::autoreglage::Valeurs;

constexpr double fe = 48000.0;

using aides::attendre;

// Lets the timer tick a few times: for states that must not change.
void laisserTourner()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
}

juce::AudioBuffer<float> bloc (const std::vector<float>& source, int debut, int n, int canaux)
{
    juce::AudioBuffer<float> b (canaux, n);
    for (int c = 0; c < canaux; ++c)
        b.copyFrom (c, 0, source.data() + debut, n);
    return b;
}

// What a fake computation saw.
struct Recu
{
    int appels = 0;
    int canaux = 0;
    int echantillons = 0;
    double fe = 0.0;
    juce::AudioBuffer<float> capture;
};

// A controller with a clock the test moves, and the real parameter tree of a processor.
struct Banc
{
    double maintenant = 1000.0;
    std::unique_ptr<VeloutaProcessor> processeur = std::make_unique<VeloutaProcessor>();
    Auto a;
    std::shared_ptr<Recu> recu = std::make_shared<Recu>();

    Banc()
    {
        a.horloge = [this] { return maintenant; };
    }

    void installer (const Resultat& resultat)
    {
        a.fonctionCalcul = [recu = recu, resultat] (const juce::AudioBuffer<float>& b, double f)
        {
            ++recu->appels;
            recu->canaux = b.getNumChannels();
            recu->echantillons = b.getNumSamples();
            recu->fe = f;
            recu->capture.makeCopyOf (b);
            return resultat;
        };
    }

    void cliquer() { a.basculer (processeur->parametres()); }

    // Feeds n samples of source from debut, as blocks of at most 480 samples.
    void nourrir (const std::vector<float>& source, int debut, int n, int canaux = 2)
    {
        for (int d = 0; d < n; d += 480)
        {
            const auto b = bloc (source, debut + d, std::min (480, n - d), canaux);
            a.ecouter (b);
        }
    }

    float valeur (const char* id) const
    {
        return processeur->parametres().getRawParameterValue (id)->load();
    }
};

Resultat proposition()
{
    Resultat r;
    r.valeurs = {{"mode", 0.0f},
                 {"plage", 8.0f},
                 {"ecoute", 0.0f},
                 {"mix", 100.0f},
                 {"sortie", 0.0f},
                 {"frequence", 4620.0f},
                 {"seuil", -24.5f}};
    r.message = "proposition";
    return r;
}

TEST (Capture, RegleDeCapture)
{
    juce::AudioBuffer<float> tampon (2, 1000);
    struct Cas
    {
        const char* nom;
        float crete;
        int canaux, n, position;
        bool efface;
        int attendus;
    };
    const Cas cas[] = {
        {"sous -60 dBFS", 0.00099f, 2, 100, 0, false, 0},
        {"exactement 0,001", 0.001f, 2, 100, 0, false, 100},
        {"crete negative", -0.001f, 2, 100, 0, false, 100},
        {"marque efface", 0.5f, 2, 100, 0, true, 0},
        {"sans canal", 0.5f, 0, 100, 0, false, 0},
        {"vide", 0.5f, 2, 0, 0, false, 0},
        {"place restante", 0.5f, 2, 100, 950, false, 50},
        {"plein", 0.5f, 2, 100, 1000, false, 0},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        tampon.clear();
        juce::AudioBuffer<float> b (c.canaux, c.n);
        b.clear();
        if (c.canaux > 0 && c.n > 0)
        {
            b.setSample (0, 10, c.crete);
            if (c.efface)
                b.clear();
        }
        EXPECT_EQ (talvero::autoreglage::capturer (tampon, c.position, b), c.attendus);
        if (c.attendus > 0)
        {
            EXPECT_EQ (tampon.getSample (0, c.position + 10), c.crete);
        }
    }

    // A mono block fills both capture channels; a third channel is ignored.
    const auto x = signaux::bruit (64, 0.5f, 3);
    const auto y = signaux::bruit (64, 0.5f, 4);
    juce::AudioBuffer<float> mono (1, 64);
    mono.copyFrom (0, 0, x.data(), 64);
    ASSERT_EQ (talvero::autoreglage::capturer (tampon, 0, mono), 64);
    juce::AudioBuffer<float> trois (3, 64);
    trois.copyFrom (0, 0, y.data(), 64);
    trois.copyFrom (1, 0, x.data(), 64);
    trois.copyFrom (2, 0, y.data(), 64);
    ASSERT_EQ (talvero::autoreglage::capturer (tampon, 64, trois), 64);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (tampon.getSample (0, i), x[(size_t)i]);
        EXPECT_EQ (tampon.getSample (1, i), x[(size_t)i]);
        EXPECT_EQ (tampon.getSample (0, 64 + i), y[(size_t)i]);
        EXPECT_EQ (tampon.getSample (1, 64 + i), x[(size_t)i]);
    }
}

TEST (Capture, TailleSelonLaPreparation)
{
    struct Cas
    {
        double fe;
        int canauxBus, canaux, longueur, minimum;
    };
    const Cas cas[] = {
        {48000.0, 2, 2, 288000, 96000},
        {48000.0, 1, 1, 288000, 96000},
        {44100.0, 6, 2, 264600, 88200},
        {96000.0, 0, 1, 576000, 192000},
        {0.0, 2, 2, 0, 0},
        {-1.0, 2, 2, 0, 0},
        {std::nan (""), 1, 1, 0, 0},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.fe);
        Banc banc;
        banc.installer (proposition());
        banc.a.preparer (c.fe, c.canauxBus);
        EXPECT_EQ (banc.a.tamponCapture().getNumChannels(), c.canaux);
        EXPECT_EQ (banc.a.tamponCapture().getNumSamples(), c.longueur);
        EXPECT_EQ (banc.a.capacite(), c.longueur);
        if (c.longueur > 0)
        {
            EXPECT_EQ (talvero::autoreglage::minimumCapture (c.fe), c.minimum);
        }

        // A rate no host can run leaves the plug-in unready rather than sizing nonsense.
        banc.cliquer();
        EXPECT_EQ (banc.a.etatActuel(), c.longueur > 0 ? Etat::ecoute : Etat::echec);
        if (c.longueur == 0)
        {
            EXPECT_EQ (banc.a.lireTexte(),
                       juce::String::fromUTF8 (
                           "Auto : le plugin n'est pas encore prêt : relance la lecture."));
        }
    }
}

TEST (Auto, ClicAvantQueToutSoitPret)
{
    for (bool prepare : {false, true})
    {
        SCOPED_TRACE (prepare ? "prepare sans calcul" : "jamais prepare");
        Banc banc;
        if (prepare)
            banc.a.preparer (fe, 2);
        else
            banc.installer (proposition());
        banc.cliquer();
        EXPECT_EQ (banc.a.etatActuel(), Etat::echec);
        EXPECT_FALSE (banc.a.ecouteEnCours());
        EXPECT_FALSE (banc.a.isTimerRunning());
        EXPECT_EQ (banc.a.lireTexte(),
                   juce::String::fromUTF8 (
                       "Auto : le plugin n'est pas encore prêt : relance la lecture."));
    }
}

TEST (Auto, SilencePendant25Secondes)
{
    Banc banc;
    banc.installer (proposition());
    banc.a.preparer (fe, 2);
    banc.cliquer();
    ASSERT_EQ (banc.a.etatActuel(), Etat::ecoute);
    EXPECT_TRUE (banc.a.isTimerRunning());

    // The transport is stopped: the host still sends blocks, just under -60 dBFS.
    const auto souffle = signaux::bruit (3 * 48000, 0.0009f);
    banc.nourrir (souffle, 0, (int)souffle.size());
    EXPECT_EQ (banc.a.echantillonsCaptures(), 0);

    banc.maintenant += 24999.0;
    laisserTourner();
    EXPECT_EQ (banc.a.etatActuel(), Etat::ecoute);

    banc.maintenant += 1.0;
    ASSERT_TRUE (attendre ([&] { return banc.a.etatActuel() == Etat::echec; }));
    EXPECT_EQ (banc.a.lireTexte(),
               juce::String::fromUTF8 (
                   "Auto : je n'ai rien entendu : lance la lecture d'un passage où ta piste "
                   "joue, puis clique sur Auto."));
    EXPECT_FALSE (banc.a.isTimerRunning());
    EXPECT_FALSE (banc.a.ecouteEnCours());
    EXPECT_EQ (banc.recu->appels, 0);
}

// Some sound, then the playback stops: after 25 s the controller computes on what it heard if
// that is at least two seconds.
TEST (Auto, SonPuisSilenceJusquA25Secondes)
{
    const auto voix = signaux::bruit (4 * 48000, 0.3f, 9);
    const int cas[] = {95999, 96000, 3 * 48000};
    for (int entendus : cas)
    {
        SCOPED_TRACE (entendus);
        Banc banc;
        banc.installer (proposition());
        banc.a.preparer (fe, 2);
        banc.cliquer();
        banc.nourrir (voix, 0, entendus);
        banc.nourrir (std::vector<float> (48000, 0.0f), 0, 48000);
        EXPECT_EQ (banc.a.echantillonsCaptures(), entendus);
        laisserTourner();
        EXPECT_EQ (banc.a.etatActuel(), Etat::ecoute);

        banc.maintenant += 25000.0;
        if (entendus < 96000)
        {
            ASSERT_TRUE (attendre ([&] { return banc.a.etatActuel() == Etat::echec; }));
            EXPECT_TRUE (banc.a.lireTexte().contains ("je n'ai rien entendu"));
            EXPECT_EQ (banc.recu->appels, 0);
            continue;
        }
        ASSERT_TRUE (attendre ([&] { return banc.a.etatActuel() == Etat::pose; }));
        EXPECT_EQ (banc.recu->appels, 1);
        EXPECT_EQ (banc.recu->echantillons, entendus);
        EXPECT_EQ (banc.recu->canaux, 2);
        EXPECT_EQ (banc.recu->fe, fe);
        for (int i = 0; i < entendus; i += 997)
            ASSERT_EQ (banc.recu->capture.getSample (1, i), voix[(size_t)i]) << i;
    }
}

TEST (Auto, SixSecondesDeSonContinu)
{
    const auto voix = signaux::bruit (7 * 48000, 0.3f, 11);
    Banc banc;
    banc.installer (proposition());
    banc.a.preparer (fe, 1);
    banc.cliquer();
    // Blocks of an odd size, so the last one only partly fits.
    for (int d = 0; d + 333 <= (int)voix.size(); d += 333)
        banc.a.ecouter (bloc (voix, d, 333, 2));
    EXPECT_EQ (banc.a.echantillonsCaptures(), 288000);
    EXPECT_FALSE (banc.a.ecouteEnCours());

    // No time passes on the controller's clock: a full capture is enough.
    ASSERT_TRUE (attendre ([&] { return banc.a.etatActuel() == Etat::pose; }));
    EXPECT_EQ (banc.recu->echantillons, 288000);
    EXPECT_EQ (banc.recu->canaux, 1);
    for (int i = 0; i < 288000; ++i)
        ASSERT_EQ (banc.recu->capture.getSample (0, i), voix[(size_t)i]) << i;
    EXPECT_EQ (banc.a.lireTexte(), "proposition");
    EXPECT_FALSE (banc.a.isTimerRunning());
    EXPECT_NEAR (banc.valeur ("seuil"), -24.5f, 1.0e-4f);
    EXPECT_EQ (banc.valeur ("frequence"), 4620.0f);
}

TEST (Auto, ClicPendantLEcouteArrete)
{
    const auto voix = signaux::bruit (48000, 0.3f, 5);
    Banc banc;
    banc.installer (proposition());
    banc.a.preparer (fe, 2);
    banc.cliquer();
    banc.nourrir (voix, 0, 24000);
    banc.cliquer();
    EXPECT_EQ (banc.a.etatActuel(), Etat::repos);
    EXPECT_FALSE (banc.a.isTimerRunning());
    EXPECT_EQ (banc.a.lireTexte(), juce::String::fromUTF8 ("Auto arrêté."));
    banc.nourrir (voix, 24000, 24000);
    EXPECT_EQ (banc.a.echantillonsCaptures(), 24000);

    // The next click starts a fresh listening.
    banc.cliquer();
    EXPECT_EQ (banc.a.etatActuel(), Etat::ecoute);
    EXPECT_EQ (banc.a.echantillonsCaptures(), 0);
    EXPECT_EQ (banc.a.lireTexte(), "");
}

// The host re-prepares at another rate while the controller listens: what was captured no longer
// matches the rate, so the capture starts over and the listening ends through the 25 s limit.
TEST (Auto, PreparationPendantLEcoute)
{
    const auto voix = signaux::bruit (4 * 48000, 0.3f, 5);
    Banc banc;
    banc.installer (proposition());
    banc.a.preparer (fe, 2);
    banc.cliquer();
    banc.nourrir (voix, 0, 3 * 48000);

    banc.a.preparer (fe, 2); // same settings: nothing changes
    EXPECT_EQ (banc.a.echantillonsCaptures(), 3 * 48000);
    EXPECT_TRUE (banc.a.ecouteEnCours());

    banc.a.preparer (44100.0, 2);
    EXPECT_EQ (banc.a.echantillonsCaptures(), 0);
    EXPECT_FALSE (banc.a.ecouteEnCours());
    EXPECT_EQ (banc.a.etatActuel(), Etat::ecoute);
    banc.nourrir (voix, 0, 3 * 48000);
    EXPECT_EQ (banc.a.echantillonsCaptures(), 0);

    banc.maintenant += 25000.0;
    ASSERT_TRUE (attendre ([&] { return banc.a.etatActuel() == Etat::echec; }));
    EXPECT_TRUE (banc.a.lireTexte().contains ("je n'ai rien entendu"));
}

// The computation is slow; a click meanwhile changes nothing.
TEST (Auto, ClicPendantLeCalcul)
{
    const auto voix = signaux::bruit (6 * 48000, 0.3f, 5);
    Banc banc;
    auto libre = std::make_shared<std::atomic<bool>> (false);
    auto commence = std::make_shared<std::atomic<bool>> (false);
    banc.a.fonctionCalcul = [libre, commence] (const juce::AudioBuffer<float>&, double)
    {
        commence->store (true);
        while (!libre->load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return proposition();
    };
    banc.a.preparer (fe, 2);
    banc.cliquer();
    banc.nourrir (voix, 0, (int)voix.size());
    ASSERT_TRUE (attendre ([&] { return commence->load(); }));
    ASSERT_EQ (banc.a.etatActuel(), Etat::calcul);

    banc.cliquer();
    laisserTourner();
    EXPECT_EQ (banc.a.etatActuel(), Etat::calcul);
    EXPECT_EQ (banc.a.lireTexte(), "");
    EXPECT_EQ (banc.valeur ("frequence"), 6000.0f);

    libre->store (true);
    ASSERT_TRUE (attendre ([&] { return banc.a.etatActuel() == Etat::pose; }));
    EXPECT_EQ (banc.valeur ("frequence"), 4620.0f);
}

// Records every parameter notification, to show each value is set as one user gesture.
struct Gestes : juce::AudioProcessorListener
{
    std::vector<std::pair<int, char>> journal; // (parameter index, 'b'egin / 'v'alue / 'e'nd)

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        journal.emplace_back (index, 'v');
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        journal.emplace_back (index, 'b');
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        journal.emplace_back (index, 'e');
    }
};

TEST (Auto, PoseEnGestesPuisRetourAuxSeptValeurs)
{
    const auto voix = signaux::bruit (6 * 48000, 0.3f, 5);
    Banc banc;
    auto& p = *banc.processeur;
    const std::map<std::string, float> anciennes {{"seuil", -12.3f},
                                                  {"frequence", 7777.0f},
                                                  {"plage", 3.4f},
                                                  {"mode", 1.0f},
                                                  {"ecoute", 1.0f},
                                                  {"sortie", 2.5f},
                                                  {"mix", 60.0f}};
    for (const auto& [id, v] : anciennes)
        aides::regler (p, id.c_str(), v);
    std::map<std::string, float> normaliseesAvant;
    for (const char* id : velouta::IDS)
        normaliseesAvant[id] = p.parametres().getParameter (id)->getValue();

    // An identifier the tree does not know is skipped; a value beyond the range is clamped.
    auto r = proposition();
    r.valeurs.insert (r.valeurs.begin() + 2, {"inconnu", 3.0f});
    r.valeurs[6].second = 20000.0f; // frequence
    banc.installer (r);
    banc.a.preparer (fe, 2);
    banc.cliquer();
    banc.nourrir (voix, 0, (int)voix.size());

    Gestes gestes;
    p.addListener (&gestes);
    ASSERT_TRUE (attendre ([&] { return banc.a.etatActuel() == Etat::pose; }));
    p.removeListener (&gestes);

    EXPECT_EQ (banc.valeur ("frequence"), 12000.0f);
    EXPECT_NEAR (banc.valeur ("seuil"), -24.5f, 1.0e-4f);
    EXPECT_EQ (banc.valeur ("mode"), 0.0f);
    EXPECT_EQ (banc.valeur ("ecoute"), 0.0f);
    EXPECT_EQ (banc.valeur ("mix"), 100.0f);
    EXPECT_EQ (banc.a.valeursAvant().size(), 7u);

    // Begin, value, end for each of the seven, in the proposed order.
    std::vector<std::pair<int, char>> attendu;
    for (const auto& [id, v] : r.valeurs)
        if (auto* parametre = p.parametres().getParameter (id))
            for (char quoi : {'b', 'v', 'e'})
                attendu.emplace_back (parametre->getParameterIndex(), quoi);
    EXPECT_EQ (gestes.journal, attendu);

    banc.cliquer();
    EXPECT_EQ (banc.a.etatActuel(), Etat::repos);
    EXPECT_TRUE (banc.a.valeursAvant().empty());
    EXPECT_EQ (banc.a.lireTexte(), juce::String::fromUTF8 ("Réglages d'avant l'Auto remis."));
    for (const char* id : velouta::IDS)
        EXPECT_FLOAT_EQ (p.parametres().getParameter (id)->getValue(), normaliseesAvant[id]) << id;

    // One level only: the next click listens again instead of restoring.
    banc.cliquer();
    EXPECT_EQ (banc.a.etatActuel(), Etat::ecoute);
}

enum class Panne
{
    exception,
    fonctionVide,
    erreurRendue,
    filImpossible
};

// The failures set up before the click: a computation that throws, one that reports an error,
// a worker thread that cannot start. (An empty function is set after the click.)
void poserPanne (Banc& banc, Panne panne)
{
    if (panne == Panne::exception)
        banc.a.fonctionCalcul = [] (const juce::AudioBuffer<float>&, double) -> Resultat
        { throw std::runtime_error ("panne"); };
    if (panne == Panne::erreurRendue)
        banc.a.fonctionCalcul = [] (const juce::AudioBuffer<float>& b, double f)
        { return velouta::calculerAuto (b, f); };
    if (panne == Panne::filImpossible)
        banc.a.demarrerFil = [] (std::function<void()>) -> std::thread {
            throw std::system_error (
                std::make_error_code (std::errc::resource_unavailable_try_again));
        };
}

TEST (Auto, EchecsDuCalcul)
{
    struct Cas
    {
        const char* nom;
        Panne panne;
        const char* texte;
    };
    const Cas cas[] = {
        {"exception", Panne::exception, "Auto : le calcul a échoué."},
        {"fonction videe", Panne::fonctionVide, "Auto : le calcul a échoué."},
        {"erreur rendue",
         Panne::erreurRendue,
         "Auto : je n'ai pas entendu de « s » : lance un passage chanté ou parlé."},
        {"fil impossible", Panne::filImpossible, "Auto : le calcul a échoué."},
    };
    const auto voix = signaux::bruit (6 * 48000, 0.3f, 5);
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        Banc banc;
        banc.installer (proposition());
        poserPanne (banc, c.panne);

        banc.a.preparer (fe, 2);
        banc.cliquer();
        ASSERT_EQ (banc.a.etatActuel(), Etat::ecoute);
        // Removed after the click accepted it: the worker then calls an empty function.
        if (c.panne == Panne::fonctionVide)
            banc.a.fonctionCalcul = nullptr;
        // A low tone: loud, but nothing in the sibilant band.
        banc.nourrir (c.panne == Panne::erreurRendue
                          ? signaux::sinus (200.0, fe, (int)voix.size(), 0.3f)
                          : voix,
                      0,
                      (int)voix.size());

        ASSERT_TRUE (attendre ([&] { return banc.a.etatActuel() == Etat::echec; }));
        EXPECT_EQ (banc.a.lireTexte(), juce::String::fromUTF8 (c.texte));
        EXPECT_FALSE (banc.a.isTimerRunning());
        EXPECT_EQ (banc.valeur ("frequence"), 6000.0f);

        // A failure is not final: the next click listens again.
        if (c.panne == Panne::fonctionVide)
            banc.installer (proposition());
        banc.a.demarrerFil = [] (std::function<void()> f) { return std::thread (std::move (f)); };
        banc.cliquer();
        EXPECT_EQ (banc.a.etatActuel(), Etat::ecoute);
        EXPECT_EQ (banc.a.lireTexte(), "");
    }
}

TEST (Auto, DestructionPendantLeCalcul)
{
    const auto voix = signaux::bruit (6 * 48000, 0.3f, 5);
    auto commence = std::make_shared<std::atomic<bool>> (false);
    auto termine = std::make_shared<std::atomic<bool>> (false);
    {
        Banc banc;
        banc.a.fonctionCalcul = [commence, termine] (const juce::AudioBuffer<float>& b, double)
        {
            commence->store (true);
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            // Reads the capture late: it must still exist.
            termine->store (b.getNumSamples() == 288000);
            return proposition();
        };
        banc.a.preparer (fe, 2);
        banc.cliquer();
        banc.nourrir (voix, 0, (int)voix.size());
        ASSERT_TRUE (attendre ([&] { return commence->load(); }));
    }
    EXPECT_TRUE (termine->load());
}

// The wiring in the processor: both callbacks feed the capture with the input as it arrived,
// before the engine delays and alters it.
TEST (AutoProcesseur, CaptureLEntreeDesDeuxRappels)
{
    const auto voix = signaux::bruit (48000, 0.3f, 21);
    for (bool contourne : {false, true})
    {
        SCOPED_TRACE (contourne ? "contourne" : "normal");
        auto p = aides::processeur (1, fe);
        EXPECT_EQ (p->autoReglage().capacite(), 288000);
        EXPECT_EQ (p->autoReglage().tamponCapture().getNumChannels(), 1);
        p->autoReglage().basculer (p->parametres());
        ASSERT_EQ (p->autoReglage().etatActuel(), Etat::ecoute);
        juce::MidiBuffer midi;
        for (int d = 0; d < 48000; d += 512)
        {
            auto b = bloc (voix, d, std::min (512, 48000 - d), 1);
            if (contourne)
                p->processBlockBypassed (b, midi);
            else
                p->processBlock (b, midi);
        }
        ASSERT_EQ (p->autoReglage().echantillonsCaptures(), 48000);
        for (int i = 0; i < 48000; ++i)
            ASSERT_EQ (p->autoReglage().tamponCapture().getSample (0, i), voix[(size_t)i]) << i;
    }
}

// A whole Auto run in the processor on a real voice: the real analysis sets the seven
// parameters, and the second click puts back what was there.
TEST (AutoProcesseur, VoixReellePuisRetour)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats.createReaderFor (juce::File (VELOUTA_VOIX_DEMO)));
    ASSERT_NE (lecteur, nullptr);
    const int n = (int)std::min<juce::int64> (lecteur->lengthInSamples, 10 * 48000);
    juce::AudioBuffer<float> fichier (1, n);
    lecteur->read (&fichier, 0, n, 0, true, false);

    auto p = aides::processeur (2, fe);
    aides::regler (*p, "seuil", -7.0f);
    aides::regler (*p, "mode", 1.0f);
    aides::regler (*p, "mix", 40.0f);
    std::map<std::string, float> avant;
    for (const char* id : velouta::IDS)
        avant[id] = p->parametres().getParameter (id)->getValue();

    auto& a = p->autoReglage();
    a.basculer (p->parametres());
    // What the capture should hold, by the same rule, for the analysis run here.
    juce::AudioBuffer<float> attendue (2, talvero::autoreglage::longueurCapture (fe));
    int position = 0;
    juce::MidiBuffer midi;
    for (int d = 0; d < n; d += 512)
    {
        juce::AudioBuffer<float> b (2, std::min (512, n - d));
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, fichier, 0, d, b.getNumSamples());
        position += talvero::autoreglage::capturer (attendue, position, b);
        p->processBlock (b, midi);
    }
    ASSERT_EQ (position, attendue.getNumSamples());

    ASSERT_TRUE (attendre (
        [&] { return a.etatActuel() != Etat::ecoute && a.etatActuel() != Etat::calcul; }));
    ASSERT_EQ (a.etatActuel(), Etat::pose) << a.lireTexte();
    const auto r = velouta::calculerAuto (attendue, fe);
    ASSERT_EQ (r.valeurs.size(), 7u);
    for (const auto& [id, v] : r.valeurs)
        EXPECT_NEAR (p->parametres().getRawParameterValue (id)->load(), v, 1.0e-3f) << id;
    EXPECT_EQ (a.lireTexte(), r.message);

    a.basculer (p->parametres());
    for (const char* id : velouta::IDS)
        EXPECT_FLOAT_EQ (p->parametres().getParameter (id)->getValue(), avant[id]) << id;
}
} // namespace
