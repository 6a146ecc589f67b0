// The settings snapshot and the parameter contract as a host sees it.

#include "Aides.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Reglages, ArrondiDuInstantane)
{
    struct Cas
    {
        std::array<float, 7> bruts;
        velouta::Reglages attendus;
    };
    const Cas cas[] = {
        {{-20.0f, 6000.0f, 8.0f, 0.0f, 0.0f, 0.0f, 100.0f},
         {-20.0f, 6000.0f, 8.0f, 0, false, 0.0f, 100.0f}},
        {{-23.399998f, 6000.5f, 7.9500003f, 0.5f, 0.5f, -0.05f, 99.5f},
         {-23.4f, 6001.0f, 8.0f, 0, false, -0.1f, 100.0f}},
        {{-0.04f, 5999.4f, 0.05f, 1.0f, 0.51f, 11.99999f, 0.4f},
         {-0.0f, 5999.0f, 0.1f, 1, true, 12.0f, 0.0f}},
        {{-50.0f, 12000.0f, 20.0f, 1.5f, 1.0f, -12.0f, 0.5f},
         {-50.0f, 12000.0f, 20.0f, 1, true, -12.0f, 1.0f}},
    };
    for (const auto& c : cas)
    {
        std::array<std::atomic<float>, 7> atomes;
        std::vector<std::atomic<float>*> pointeurs;
        for (size_t i = 0; i < 7; ++i)
        {
            atomes[i] = c.bruts[i];
            pointeurs.push_back (&atomes[i]);
        }
        const auto r = velouta::lireReglages (pointeurs);
        // The expected record is written field by field, the result filled through the table:
        // a row pointing at another row's field shows up here.
        for (size_t i = 0; i < velouta::nbParametres; ++i)
            EXPECT_EQ (velouta::valeur (r, i), velouta::valeur (c.attendus, i))
                << velouta::IDS[i] << " " << c.bruts[i];
    }
}

// Each row reaches its own field: a new record holds every row's default under that row, a value
// set through a row reads back through it and leaves the other fields as they were.
TEST (Reglages, ChaqueLigneAtteintSonChamp)
{
    using velouta::PARAMETRES;
    const velouta::Reglages neuf;
    for (size_t i = 0; i < velouta::nbParametres; ++i)
    {
        const auto& p = PARAMETRES[i];
        EXPECT_EQ (velouta::valeur (neuf, i), p.defaut) << p.id;
        for (const float v : {p.min, p.max})
        {
            auto r = neuf;
            velouta::fixer (r, i, v);
            EXPECT_EQ (velouta::valeur (r, i), v) << p.id;
            for (size_t j = 0; j < velouta::nbParametres; ++j)
            {
                if (j == i)
                    continue;
                EXPECT_EQ (velouta::valeur (r, j), velouta::valeur (neuf, j))
                    << p.id << " a changé " << PARAMETRES[j].id;
            }
        }
    }
    EXPECT_EQ (velouta::reglagesParDefaut().mix, neuf.mix);
}

// The checks the header makes at build time, shown to refuse what they are there to refuse: a
// record with a field more than the table has rows, a row whose kind no longer fits its field.
TEST (Reglages, ControlesDeLaTableALaConstruction)
{
    struct Huit
    {
        float a, b, c;
        int d;
        bool e;
        float f, g, h;
    };
    EXPECT_EQ (velouta::detail::nbChamps<velouta::Reglages>(), velouta::nbParametres);
    EXPECT_EQ (velouta::detail::nbChamps<Huit>(), 8u);

    EXPECT_TRUE (velouta::detail::champsConformes (velouta::PARAMETRES));
    constexpr auto modeEnNombre = []
    {
        auto t = velouta::PARAMETRES;
        t[velouta::iMode].texte = velouta::TexteValeur::entier;
        return t;
    }();
    EXPECT_FALSE (velouta::detail::champsConformes (modeEnNombre));
    constexpr auto ecouteEnChoix = []
    {
        auto t = velouta::PARAMETRES;
        t[velouta::iEcoute].texte = velouta::TexteValeur::choix;
        return t;
    }();
    EXPECT_FALSE (velouta::detail::champsConformes (ecouteEnChoix));
}

// Every row is set three quarters of the way from its neutral value (or its minimum) to its far
// end, off the middle and the ends where a value can be neutral by accident (a level at 0 dB, a
// fully dry mix): the bypassed output is still the input, late by the reported latency.
TEST (Reglages, ContourneNeutraliseChaqueLigne)
{
    auto p = aides::processeur (2, 44100.0);
    for (const auto& ligne : velouta::PARAMETRES)
    {
        const float neutre = ligne.neutre.value_or (ligne.min);
        const float loin = neutre - ligne.min > ligne.max - neutre ? ligne.min : ligne.max;
        aides::regler (*p, ligne.id, neutre + 0.75f * (loin - neutre));
    }
    const int n = 44100;
    const std::vector<std::vector<float>> entree {
        signaux::bruitBande (200.0, 15000.0, 44100.0, n, 0.2f, 3),
        signaux::bruitBande (200.0, 15000.0, 44100.0, n, 0.2f, 4)};
    juce::AudioBuffer<float> b (2, n);
    for (int c = 0; c < 2; ++c)
        b.copyFrom (c, 0, entree[(size_t)c].data(), n);

    juce::MidiBuffer midi;
    for (int d = 0; d < n; d += 441)
    {
        juce::AudioBuffer<float> vue (b.getArrayOfWritePointers(), 2, d, 441);
        p->processBlockBypassed (vue, midi);
    }
    const int latence = p->getLatencySamples();
    ASSERT_GT (latence, 0);
    for (int c = 0; c < 2; ++c)
        for (int i = 22050; i < n; ++i)
            ASSERT_EQ (b.getSample (c, i), entree[(size_t)c][(size_t)(i - latence)])
                << c << " " << i;
}

TEST (Reglages, PremierInstantaneDUnProcesseurNeuf)
{
    VeloutaProcessor p;
    const auto r = p.reglages();
    const velouta::Reglages d;
    EXPECT_EQ (r.seuil, -20.0f);
    EXPECT_EQ (r.frequence, 6000.0f);
    EXPECT_EQ (r.plage, 8.0f);
    EXPECT_EQ (r.mode, 0);
    EXPECT_FALSE (r.ecoute);
    EXPECT_EQ (r.sortie, 0.0f);
    EXPECT_EQ (r.mix, 100.0f);
    EXPECT_EQ (r.seuil, d.seuil);
    EXPECT_EQ (r.mix, d.mix);
}

TEST (Reglages, ParametresVusParLHote)
{
    VeloutaProcessor p;
    const auto& liste = p.getParameters();
    ASSERT_EQ (liste.size(), 7);
    const char* noms[] = {"Threshold", "Frequency", "Range", "Mode", "Listen", "Output", "Mix"};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (liste[i]->getName (100), noms[i]);
        auto* avecId = dynamic_cast<juce::AudioProcessorParameterWithID*> (liste[i]);
        ASSERT_NE (avecId, nullptr);
        EXPECT_EQ (avecId->getParameterID(), velouta::IDS[(size_t)i]);
        EXPECT_EQ (avecId->getVersionHint(), 1);
    }

    struct Texte
    {
        const char* id;
        float valeur;
        const char* texte;
        const char* unite;
    };
    const Texte textes[] = {
        {"seuil", -20.0f, "-20.0", "dB"},
        {"seuil", 0.0f, "0.0", "dB"},
        {"seuil", -50.0f, "-50.0", "dB"},
        {"sortie", 0.04f, "0.0", "dB"},
        {"sortie", 0.1f, "+0.1", "dB"},
        {"sortie", -0.1f, "-0.1", "dB"},
        {"sortie", 12.0f, "+12.0", "dB"},
        {"plage", 8.0f, "8.0", "dB"},
        {"frequence", 12000.0f, "12000", "Hz"},
        {"frequence", 6000.0f, "6000", "Hz"},
        {"mix", 100.0f, "100", "%"},
        {"mix", 0.0f, "0", "%"},
        {"mode", 1.0f, "Wide", ""},
        {"mode", 0.0f, "Split", ""},
    };
    for (const auto& t : textes)
    {
        auto* parametre = p.parametres().getParameter (t.id);
        const float normalise = p.parametres().getParameterRange (t.id).convertTo0to1 (t.valeur);
        EXPECT_EQ (parametre->getText (normalise, 16), t.texte) << t.id << " " << t.valeur;
        EXPECT_EQ (parametre->getLabel(), t.unite) << t.id;
    }

    // The frequency knob's curve puts the geometric mean of its range at mid-travel.
    const auto frequence = p.parametres().getParameterRange ("frequence");
    EXPECT_NEAR (frequence.convertFrom0to1 (0.5f), 4899.0f, 0.5f);
    EXPECT_NEAR (frequence.convertFrom0to1 (0.25f), 2840.0f, 0.5f);
    EXPECT_NEAR (frequence.convertFrom0to1 (0.75f), 7982.0f, 0.5f);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (liste[i]->getValue(), liste[i]->getDefaultValue());
}
