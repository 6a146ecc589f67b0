// The parameter table and everything that reads it: the host's layout, the snapshot, the engine's
// clamps, the link's list, the knobs, the Auto's proposal, the renderer's help and the saved
// state. Each consumer is checked against the real table, and again against a changed copy, so
// that a figure one of them keeps for itself shows up as a disagreement.

#include "AidesEditeur.h"
#include "Signaux.h"

#include "editor/Bouton.h"
#include "engine/Analyse.h"
#include "engine/Moteur.h"
#include "processor/Disposition.h"
#include "talvero/reseau/Brancher.h"
#include "tools/LigneDeCommande.h"
#include "tools/Lot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using velouta::Parametre;
using velouta::PARAMETRES;
using velouta::Table;

// The table with the frequency on a wider range, the threshold on a shifted one and the mix
// starting lower: figures no consumer has ever seen.
Table tableModifiee()
{
    auto t = PARAMETRES;
    t[velouta::iFrequence].min = 1000.0f;
    t[velouta::iFrequence].max = 16000.0f;
    t[velouta::iSeuil].min = -60.0f;
    t[velouta::iSeuil].max = -5.0f;
    t[velouta::iMix].defaut = 80.0f;
    return t;
}

// Nothing but a parameter tree built from a given table: the consumers that take a tree (the
// knobs, the link) see that table through it.
struct ProcesseurDeTable : juce::AudioProcessor
{
    explicit ProcesseurDeTable (const Table& t)
        : parametres (*this, nullptr, "VELOUTA", velouta::creerDisposition (t))
    {
    }
    const juce::String getName() const override { return "essai"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parametres;
};

// The snapshot's field of each numeric parameter.
float velouta::Reglages::*champ (size_t i)
{
    using R = velouta::Reglages;
    if (i == velouta::iSeuil)
        return &R::seuil;
    if (i == velouta::iFrequence)
        return &R::frequence;
    if (i == velouta::iPlage)
        return &R::plage;
    if (i == velouta::iSortie)
        return &R::sortie;
    return &R::mix;
}

// The engine's setting of each numeric parameter, back in the parameter's own unit.
double consigne (const velouta::Moteur::Consignes& c, size_t i)
{
    if (i == velouta::iSeuil)
        return c.seuil;
    if (i == velouta::iFrequence)
        return 1000.0 * std::exp2 (c.octaves);
    if (i == velouta::iPlage)
        return c.plage;
    if (i == velouta::iSortie)
        return c.sortie;
    return c.mix * 100.0;
}

float milieu (const Parametre& p)
{
    return velouta::centreCourbe (p).value_or ((p.min + p.max) / 2.0f);
}

std::array<float, velouta::nbParametres> defauts (const Table& t)
{
    std::array<float, velouta::nbParametres> v {};
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = t[i].defaut;
    return v;
}

// The tree the host sees, the link's list, the knob on each number, the snapshot's rounding and
// the engine's clamps, all against table t.
void verifierConsommateurs (const Table& t, juce::AudioProcessorValueTreeState& arbre)
{
    talvero::reseau::Membre membre ("Velouta", "plugin", "1.0.0");
    talvero::reseau::brancher (membre, arbre);
    const auto liste = membre.fournirParametres();
    ASSERT_EQ (liste.size(), (int)t.size());
    ASSERT_EQ (arbre.processor.getParameters().size(), (int)t.size());

    const auto instantaneDefaut = velouta::lireReglages ({}, t);
    for (size_t i = 0; i < t.size(); ++i)
    {
        const auto& p = t[i];
        SCOPED_TRACE (p.id);
        // What a round trip through the host's normalised float leaves of a value.
        const float bruit = 1e-6f * (p.max - p.min);
        auto* hote = arbre.getParameter (p.id);
        ASSERT_NE (hote, nullptr);
        EXPECT_EQ (arbre.processor.getParameters()[(int)i], hote);
        EXPECT_EQ (hote->getName (100), p.nom);
        EXPECT_EQ (hote->getLabel(), p.unite);
        EXPECT_EQ (hote->getVersionHint(), 1);
        const auto& plage = hote->getNormalisableRange();
        EXPECT_EQ (plage.start, p.min);
        EXPECT_EQ (plage.end, p.max);
        EXPECT_NEAR (hote->convertFrom0to1 (hote->getDefaultValue()), p.defaut, bruit);

        EXPECT_EQ (liste[(int)i]["id"].toString(), p.id);
        // The link counts the values the parameter can take: its steps across the range, both
        // ends included; two for a choice of two or a switch.
        const int pas = liste[(int)i]["pas"];
        if (velouta::estNombre (p))
        {
            EXPECT_NEAR ((double)(pas - 1) * p.pas, p.max - p.min, p.pas / 2.0f);
        }
        else
        {
            EXPECT_EQ (pas, 2);
        }
        EXPECT_NEAR ((double)liste[(int)i]["brut"], p.defaut, bruit);

        if (!velouta::estNombre (p))
        {
            // A choice reads as its texts; a switch has the framework's own.
            for (int k = 0; k < 2 && p.texte == velouta::TexteValeur::choix; ++k)
                EXPECT_EQ (hote->getText ((float)k, 64), p.choix[(size_t)k]);
            continue;
        }
        EXPECT_EQ (plage.interval, p.pas);
        EXPECT_NEAR (plage.convertFrom0to1 (0.5f), milieu (p), p.pas);

        // The knob: the range, the travel and the double-click value are the parameter's.
        VeloutaEditor::Bouton bouton (
            arbre, p.id, "", false, VeloutaEditor::Bouton::Couleur::accent, {}, "", "", nullptr);
        EXPECT_EQ (bouton.curseur.getMinimum(), p.min);
        EXPECT_EQ (bouton.curseur.getMaximum(), p.max);
        EXPECT_NEAR (bouton.curseur.proportionOfLengthToValue (0.5), milieu (p), p.pas);
        EXPECT_NEAR (bouton.curseur.getDoubleClickReturnValue(), p.defaut, bruit);

        // The snapshot: a missing value reads as the default, a noisy one lands on its step.
        const auto m = champ (i);
        EXPECT_EQ (instantaneDefaut.*m, p.defaut);
        auto bruts = defauts (t);
        bruts[i] = p.max - 0.4f * p.pas;
        EXPECT_FLOAT_EQ (velouta::arrondirReglages (bruts, t).*m, p.max);
        bruts[i] = p.min + 0.4f * p.pas;
        EXPECT_FLOAT_EQ (velouta::arrondirReglages (bruts, t).*m, p.min);

        // The engine: clamped to the ends, a NaN replaced by the default.
        velouta::Reglages r = instantaneDefaut;
        const float ecart = p.max - p.min;
        r.*m = p.max + ecart;
        EXPECT_NEAR (consigne (velouta::consignesDe (r, t), i), p.max, 1e-9 * ecart);
        r.*m = p.min - ecart;
        EXPECT_NEAR (consigne (velouta::consignesDe (r, t), i), p.min, 1e-9 * ecart);
        r.*m = std::numeric_limits<float>::quiet_NaN();
        EXPECT_NEAR (consigne (velouta::consignesDe (r, t), i), p.defaut, 1e-9 * ecart);
    }
}

// A voice-like passage the Auto can work on: a low tone silenced by a burst of noise around
// 6 kHz every 0.3 s.
juce::AudioBuffer<float> passageSiffle (double fe)
{
    const int n = 3 * (int)fe, duree = (int)(0.09 * fe);
    auto x = signaux::sinus (150.0, fe, n, 0.25f);
    const auto s = signaux::bruitBande (5800.0, 6200.0, fe, duree, 0.08f);
    for (int debut = (int)(0.1 * fe); debut + duree < n; debut += (int)(0.3 * fe))
        std::copy (s.begin(), s.end(), x.begin() + debut);
    juce::AudioBuffer<float> b (1, n);
    b.copyFrom (0, 0, x.data(), n);
    return b;
}

// The Auto fills every parameter but the band and the threshold with the table's default.
void verifierAuto (const Table& t)
{
    constexpr double fe = 48000.0;
    const auto r = velouta::calculerAuto (passageSiffle (fe), fe, t);
    ASSERT_TRUE (r.erreur.isEmpty()) << r.erreur;
    ASSERT_EQ (r.valeurs.size(), t.size());
    for (const auto& [id, valeur] : r.valeurs)
    {
        const auto i = velouta::indice (id.toStdString());
        ASSERT_LT (i, t.size()) << id;
        if (i != velouta::iFrequence && i != velouta::iSeuil)
            EXPECT_EQ (valeur, t[i].defaut) << id;
        else
            EXPECT_TRUE (valeur >= t[i].min && valeur <= t[i].max) << id << " " << valeur;
    }
}

// Where the threshold search tries first, and what it proposes when every threshold of the range
// calms the sibilants more than it aims at.
struct Recherche
{
    std::vector<double> essais;
    double seuilSiToujoursAssez = 0.0;
};

Recherche rechercher (const Table& t)
{
    Recherche r;
    velouta::chercherSeuil (
        [&r] (double s)
        {
            r.essais.push_back (s);
            return 0.0;
        },
        t);
    const auto partout =
        velouta::chercherSeuil ([] (double) { return 2.0 * velouta::reductionVisee; }, t);
    r.seuilSiToujoursAssez = partout.seuil;
    return r;
}
} // namespace

TEST (Parametres, ChaqueConsommateurSuitLaTable)
{
    VeloutaProcessor p;
    verifierConsommateurs (PARAMETRES, p.parametres());

    // The saved state of a fresh processor holds every parameter at the table's default.
    juce::MemoryBlock bloc;
    p.getStateInformation (bloc);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bloc.getData(), (int)bloc.getSize());
    ASSERT_NE (xml, nullptr);
    for (const auto& parametre : PARAMETRES)
    {
        const auto* element = xml->getChildByAttribute ("id", parametre.id);
        ASSERT_NE (element, nullptr) << parametre.id;
        EXPECT_EQ (element->getDoubleAttribute ("value"), parametre.defaut) << parametre.id;
    }

    verifierAuto (PARAMETRES);
    const auto& seuil = PARAMETRES[velouta::iSeuil];
    const auto recherche = rechercher (PARAMETRES);
    EXPECT_EQ (recherche.essais, (std::vector<double> {(double)seuil.min, (double)seuil.max}));
    EXPECT_EQ (recherche.seuilSiToujoursAssez, seuil.max);
}

TEST (Parametres, UneTableModifieeAtteintChaqueConsommateur)
{
    const auto t = tableModifiee();
    ProcesseurDeTable p (t);
    verifierConsommateurs (t, p.parametres);
    verifierAuto (t);
    const auto recherche = rechercher (t);
    EXPECT_EQ (recherche.essais, (std::vector<double> {-60.0, -5.0}));
    EXPECT_EQ (recherche.seuilSiToujoursAssez, -5.0);

    // The figures the help quotes, and nothing else of it, follow the table.
    const auto aide = velouta::texteAide (t);
    EXPECT_NE (aide.find ("fréquence, de 1000 à 16000 (défaut 6000)\n"), std::string::npos);
    EXPECT_NE (aide.find ("seuil, de -60 à -5 (défaut -20)\n"), std::string::npos);
    EXPECT_NE (aide.find ("part du signal traité, de 0 à 100 (défaut 80)\n"), std::string::npos);
    auto attendue = velouta::texteAide();
    const std::pair<std::string, std::string> changements[] = {
        {"2000 à 12000", "1000 à 16000"},
        {"-50 à 0", "-60 à -5"},
        {"100 (défaut 100)", "100 (défaut 80)"}};
    for (const auto& [avant, apres] : changements)
        attendue.replace (attendue.find (avant), avant.size(), apres);
    EXPECT_EQ (aide, attendue);
}

// What the renderer's help says of the settings, word for word: the table fills it in, and each
// option stands two spaces from its text, as help2man needs to make the manual page of it.
TEST (Parametres, AideDuRenduInchangee)
{
    const auto aide = velouta::texteAide();
    EXPECT_NE (aide.find ("Réglages :\n"
                          "  --threshold dB       seuil, de -50 à 0 (défaut -20)\n"
                          "  --frequency Hz       fréquence, de 2000 à 12000 (défaut 6000)\n"
                          "  --range dB           réduction maximale, de 0 à 20 (défaut 8)\n"
                          "  --mode split|wide    split : n'atténue que les aigus ; wide : toute "
                          "la voix\n"
                          "                       (défaut split)\n"
                          "  --listen             fait entendre seule la bande aiguë au-dessus "
                          "de la\n"
                          "                       fréquence, pour la régler à l'oreille\n"
                          "  --output dB          gain de sortie, de -12 à +12 (défaut 0)\n"
                          "  --mix %              part du signal traité, de 0 à 100 (défaut 100)\n"
                          "  --state-in FICHIER   part d'un état"),
               std::string::npos)
        << aide;
}

// The renderer's options users' scripts type, one per row in table order, each reaching its own
// row: a number takes a figure, a choice one of its words, a switch nothing.
TEST (Parametres, ChaqueLigneASonOptionDuRendu)
{
    const char* options[] = {
        "--threshold", "--frequency", "--range", "--mode", "--listen", "--output", "--mix"};
    ASSERT_EQ (std::size (options), velouta::nbParametres);
    for (size_t i = 0; i < velouta::nbParametres; ++i)
    {
        const auto& p = PARAMETRES[i];
        std::vector<std::string> arguments {"entree.wav", "sortie.wav", options[i]};
        float attendue = 1.0f;
        if (p.texte == velouta::TexteValeur::choix)
            arguments.push_back (velouta::motDuChoix (p, 1));
        else if (velouta::estNombre (p))
        {
            attendue = p.max;
            arguments.push_back (std::to_string (p.max));
        }
        const auto ligne = velouta::analyserArguments (arguments);
        ASSERT_EQ (ligne.erreur, "") << options[i];
        ASSERT_EQ (ligne.commande.valeurs.size(), 1u) << options[i];
        EXPECT_EQ (ligne.commande.valeurs[0].first, p.id) << options[i];
        EXPECT_EQ (ligne.commande.valeurs[0].second, attendue) << options[i];
    }
    EXPECT_EQ (velouta::analyserArguments ({"entree.wav", "sortie.wav", "--mode", "Wide"}).erreur,
               "mode " + velouta::guillemets ("Wide") + " inconnu : choisissez split ou wide");
}

// The settings line the renderer writes under its picture names the parameters as the host does.
TEST (Parametres, LigneDesReglagesDuRendu)
{
    velouta::Reglages r;
    EXPECT_EQ (velouta::texteReglages (r),
               "Threshold −20,0 dB · Frequency 6,0 kHz · Range 8,0 dB · Split · Output 0,0 dB · "
               "Mix 100 %");
    r.mode = 1;
    r.ecoute = true;
    EXPECT_EQ (velouta::texteReglages (r),
               "Threshold −20,0 dB · Frequency 6,0 kHz · Range 8,0 dB · Wide · Listen · Output "
               "0,0 dB · Mix 100 %");
}

// The knobs' captions and scale ends: the editor shows what it showed before the table, and a
// figure of another range reads the same way.
TEST (Parametres, LegendesDesBoutons)
{
    VeloutaProcessor p;
    aides::Fenetre fenetre (p);
    struct Legende
    {
        VeloutaEditor::Bouton* bouton;
        const char *nom, *min, *max;
    };
    const Legende legendes[] = {
        {fenetre->boutonSeuil.get(),
         "THRESHOLD",
         "\xe2\x88\x92"
         "50",
         "0"},
        {fenetre->boutonFrequence.get(), "FREQUENCY", "2k", "12k"},
        {fenetre->boutonPlage.get(), "RANGE", "0", "20"},
        {fenetre->boutonSortie.get(),
         "OUTPUT",
         "\xe2\x88\x92"
         "12",
         "+12"},
        {fenetre->boutonMix.get(), "MIX", "DRY", "WET"},
    };
    for (const auto& l : legendes)
    {
        EXPECT_EQ (l.bouton->nom, l.nom);
        EXPECT_EQ (l.bouton->texteMin, juce::String::fromUTF8 (l.min)) << l.nom;
        EXPECT_EQ (l.bouton->texteMax, juce::String::fromUTF8 (l.max)) << l.nom;
    }

    const auto t = tableModifiee();
    const auto& frequence = t[velouta::iFrequence];
    EXPECT_EQ (velouta::texteBorne (frequence, frequence.min), "1k");
    EXPECT_EQ (velouta::texteBorne (frequence, frequence.max), "16k");
    EXPECT_EQ (velouta::texteBorne (frequence, 1500.0), "1,5k");
    EXPECT_EQ (velouta::texteBorne (t[velouta::iSeuil], t[velouta::iSeuil].min),
               juce::String::fromUTF8 ("\xe2\x88\x92"
                                       "60"));
}

// The host's view of the built plug-in: each parameter's ends, middle and default read as the
// table's, in the table's unit.
TEST (Parametres, LHoteVoitLaTable)
{
    auto plugin = aides::chargerVst3();
    ASSERT_NE (plugin, nullptr);

    const auto& heberges = plugin->getParameters();
    ASSERT_GE (heberges.size(), (int)PARAMETRES.size());
    for (size_t i = 0; i < PARAMETRES.size(); ++i)
    {
        const auto& p = PARAMETRES[i];
        auto& hote = *heberges[(int)i];
        SCOPED_TRACE (p.id);
        EXPECT_EQ (hote.getName (100), p.nom);
        EXPECT_EQ (hote.getLabel(), p.unite);
        if (!velouta::estNombre (p))
        {
            EXPECT_EQ (hote.getDefaultValue(), p.defaut);
            if (p.texte == velouta::TexteValeur::choix)
            {
                EXPECT_EQ (hote.getText (1.0f, 64), p.choix[1]);
            }
            continue;
        }
        const auto texte = [&p] (float v) { return velouta::texteValeur (p.texte, v); };
        EXPECT_EQ (hote.getText (0.0f, 64), texte (p.min));
        EXPECT_EQ (hote.getText (1.0f, 64), texte (p.max));
        EXPECT_EQ (hote.getText (0.5f, 64), texte (milieu (p)));
        EXPECT_EQ (hote.getText (hote.getDefaultValue(), 64), texte (p.defaut));
        EXPECT_EQ (hote.getCurrentValueAsText(), texte (p.defaut));
    }
}
