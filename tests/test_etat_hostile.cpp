// Saved states crafted to hurt, as a session, a preset or a settings file from someone else may
// hold them, through every real entry point: the processor itself and the LV2 on threads with a
// small stack (hosts restore on threads of their own choosing), the VST3 through the framework's
// hosting. Each must leave the instance alive, its settings as they were, and a sound state must
// still restore afterwards.

#include "Aides.h"
#include "HoteLv2.h"

#include "processor/EtatSur.h"

#include <lv2/state/state.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Far below a host thread's usual stack, and still above what a sound restore needs.
constexpr size_t petitePile = 256 * 1024;

void surPetitePile (std::function<void()> travail)
{
    struct Fil : juce::Thread
    {
        explicit Fil (std::function<void()> t)
            : juce::Thread ("restauration", petitePile)
            , travail (std::move (t))
        {
        }
        void run() override { travail(); }
        std::function<void()> travail;
    } fil (std::move (travail));
    ASSERT_TRUE (fil.startThread());
    ASSERT_TRUE (fil.waitForThreadToExit (60000));
}

juce::MemoryBlock envelopper (const std::string& xml)
{
    juce::MemoryBlock bloc;
    juce::MemoryOutputStream sortie (bloc, false);
    sortie.writeInt ((int)VeloutaProcessor::magieEtat);
    sortie.writeInt ((int)xml.size());
    sortie.write (xml.data(), xml.size());
    sortie.writeByte (0);
    sortie.flush();
    return bloc;
}

std::string repeter (const std::string& motif, int fois)
{
    std::string r;
    for (int k = 0; k < fois; ++k)
        r += motif;
    return r;
}

const std::string parametre = "<PARAM id=\"seuil\" value=\"-40.0\"/>";

// Blocks whose XML the framework's reader must never see.
std::vector<std::pair<std::string, juce::MemoryBlock>> blocsHostiles()
{
    std::vector<std::pair<std::string, juce::MemoryBlock>> cas;
    // 35 KB: the reader recursed once per level and overflowed a 1 MB stack.
    cas.emplace_back ("5 000 niveaux",
                      envelopper ("<VELOUTA>" + parametre + repeter ("<a>", 5000) +
                                  repeter ("</a>", 5000) + "</VELOUTA>"));
    cas.emplace_back ("50 000 niveaux jamais refermés",
                      envelopper ("<VELOUTA>" + parametre + repeter ("<a>", 50000)));
    // Entities that expand into each other: the reader expands them recursively.
    std::string dtd = "<!ENTITY e0 \"lol\">";
    for (int k = 1; k < 10; ++k)
        dtd += "<!ENTITY e" + std::to_string (k) + " \"" +
               repeter ("&e" + std::to_string (k - 1) + ";", 10) + "\">";
    cas.emplace_back ("entités",
                      envelopper ("<?xml version=\"1.0\"?><!DOCTYPE VELOUTA [" + dtd +
                                  "]><VELOUTA><PARAM id=\"seuil\" value=\"&e9;\"/></VELOUTA>"));
    cas.emplace_back ("texte démesuré",
                      envelopper ("<VELOUTA>" + parametre + "<!--" +
                                  std::string ((size_t)velouta::etat::tailleTexteMaximale, 'x') +
                                  "--></VELOUTA>"));
    return cas;
}

std::vector<float> valeurs (juce::AudioProcessor& p)
{
    std::vector<float> v;
    for (auto* parametreHote : p.getParameters())
        v.push_back (parametreHote->getValue());
    return v;
}

// A sound state, its threshold away from the defaults.
juce::MemoryBlock etatSain (float seuil)
{
    VeloutaProcessor source;
    aides::regler (source, "seuil", seuil);
    juce::MemoryBlock bloc;
    source.getStateInformation (bloc);
    return bloc;
}
} // namespace

TEST (EtatHostile, LeProcesseurRefuseSurUnePetitePileEtDitPourquoi)
{
    VeloutaProcessor p;
    aides::regler (p, "seuil", -12.0f);
    // Plain references, not structured bindings: clang 14 cannot capture those in a lambda.
    for (const auto& cas : blocsHostiles())
    {
        const auto& nom = cas.first;
        const auto& bloc = cas.second;
        juce::String raison;
        surPetitePile (
            [&]
            {
                EXPECT_EQ (VeloutaProcessor::lireEtat (bloc.getData(), (int)bloc.getSize(), raison),
                           nullptr);
                p.setStateInformation (bloc.getData(), (int)bloc.getSize());
            });
        EXPECT_TRUE (raison.isNotEmpty()) << nom;
        EXPECT_EQ (p.reglages().seuil, -12.0f) << nom;
    }
    const auto sain = etatSain (-33.0f);
    surPetitePile ([&] { p.setStateInformation (sain.getData(), (int)sain.getSize()); });
    EXPECT_EQ (p.reglages().seuil, -33.0f);
}

TEST (EtatHostile, LeVst3LesRefuseParLHebergementDuCadre)
{
    auto plugin = aides::chargerVst3();
    ASSERT_NE (plugin, nullptr);
    // The framework's host keeps the plug-in's own block in base 64 inside an XML of its own, and
    // hands it to the plug-in's setState as a stream.
    const auto commeLHote = [] (const juce::MemoryBlock& bloc)
    {
        juce::XmlElement etat ("VST3PluginState");
        etat.createNewChildElement ("IComponent")->addTextElement (bloc.toBase64Encoding());
        juce::MemoryBlock hote;
        juce::AudioProcessor::copyXmlToBinary (etat, hote);
        return hote;
    };
    const auto depart = commeLHote (etatSain (-12.0f));
    plugin->setStateInformation (depart.getData(), (int)depart.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto avant = valeurs (*plugin);

    // The wrapper keeps its own bypass flag in a trailer after the plug-in's block, which it
    // finds by its final identifier and measures by the size written before it.
    const auto avecFin =
        [] (juce::MemoryBlock bloc, const juce::MemoryBlock& prive, uint64_t taille)
    {
        juce::MemoryOutputStream sortie (bloc, true);
        sortie.writeInt64 (0);
        sortie.write (prive.getData(), prive.getSize());
        sortie.writeInt64 ((juce::int64)taille);
        sortie.writeString ("JUCEPrivateData");
        sortie.flush();
        bloc.setSize (bloc.getSize() - 1); // without writeString's final 0
        return bloc;
    };
    auto cas = blocsHostiles();
    cas.emplace_back ("fin privée démesurée", avecFin (etatSain (-12.0f), {}, 1ull << 40));
    // A value tree nested a million levels deep: the framework's reader recurses per level.
    juce::MemoryBlock profond;
    {
        juce::MemoryOutputStream sortie (profond, false);
        for (int k = 0; k < 1000000; ++k)
        {
            sortie.writeString ("a");
            sortie.writeCompressedInt (0); // no property
            sortie.writeCompressedInt (1); // one child
        }
    }
    cas.emplace_back ("données privées imbriquées",
                      avecFin (etatSain (-12.0f), profond, profond.getSize()));
    for (const auto& [nom, bloc] : cas)
    {
        const auto hote = commeLHote (bloc);
        plugin->setStateInformation (hote.getData(), (int)hote.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (valeurs (*plugin), avant) << nom;
    }
    // A session saved by another instance, bypassed: the wrapper's own trailer, in the form it
    // writes, still comes back with it.
    auto source = aides::chargerVst3();
    ASSERT_NE (source, nullptr);
    source->getParameters()[0]->setValueNotifyingHost (0.34f);
    auto* contournement = source->getBypassParameter();
    ASSERT_NE (contournement, nullptr);
    contournement->setValueNotifyingHost (1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    juce::MemoryBlock session;
    source->getStateInformation (session);
    plugin->setStateInformation (session.getData(), (int)session.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (plugin->getParameters()[0]->getCurrentValueAsText(), "-33.0");
    EXPECT_EQ (plugin->getBypassParameter()->getValue(), 1.0f);
}

TEST (EtatHostile, LeLv2RefuseLesTextesSurUnePetitePile)
{
    const auto reel = etatSain (-33.0f).toBase64Encoding().toStdString();
    std::vector<std::pair<std::string, std::string>> cas {
        // The framework's decoder allocates the size before the dot as announced.
        {"taille négative", "-5.AAAA"},
        {"taille démesurée", "99999999999.AAAA"},
        {"deux milliards d'octets annoncés", "2000000000.AAAA"},
        {"texte tronqué", reel.substr (0, reel.size() / 2)},
        {"pas de point", "AAAA"},
        {"texte vide", ""},
    };
    for (const auto& [nom, bloc] : blocsHostiles())
        cas.emplace_back (nom, bloc.toBase64Encoding().toStdString());

    aides::Lv2Essai lv2;
    ASSERT_TRUE (lv2.valide());
    lv2.port ("seuil", -12.0f);
    lv2.executer (64);
    for (const auto& unCas : cas)
    {
        const auto& nom = unCas.first;
        const auto& texte = unCas.second;
        uint32_t reponse = LV2_STATE_SUCCESS;
        surPetitePile ([&] { reponse = lv2.restaurerTexte (texte); });
        EXPECT_NE (reponse, (uint32_t)LV2_STATE_SUCCESS) << nom;
        lv2.executer (64);
        EXPECT_EQ (lv2.etatSauve()["seuil"], -12.0f) << nom;
    }
    uint32_t reponse = LV2_STATE_ERR_UNKNOWN;
    surPetitePile ([&] { reponse = lv2.restaurerTexte (reel); });
    EXPECT_EQ (reponse, (uint32_t)LV2_STATE_SUCCESS);
    lv2.executer (64);
    EXPECT_EQ (lv2.etatSauve()["seuil"], -33.0f);
}
