// The built LV2 as hosts that nobody here wrote meet it, at the level of the LV2 calls: the block
// length in every form hosts send it, the settings as control ports beside the patch properties,
// patch:Get, a session saved before the ports existed, and the factory presets.

#include "HoteLv2.h"
#include "Signaux.h"

#include "processor/Parametres.h"
#include "processor/Prereglages.h"

#include "formats/lv2/CarteUrid.h"
#include "formats/lv2/Turtle.h"

#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

using aides::FormeBloc;
using aides::Fournies;
using aides::Lv2Essai;

namespace
{
// The framework's own entry point, which the layer wraps.
constexpr const char* entreeCadre = "velouta_lv2_descriptor_cadre";

// A voice-like body with a hiss above 5 kHz that the de-esser acts on.
std::vector<float> voixSifflante (int n)
{
    auto v = signaux::sinus (180.0, 48000.0, n, 0.3f);
    const auto s = signaux::bruitBande (5000.0, 12000.0, 48000.0, n, 0.15f);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] += s[i];
    return v;
}

void executerQuelquesBlocs (Lv2Essai& p, int n = 3)
{
    for (int i = 0; i < n; ++i)
        p.executer (512);
}

// The plug-in's presets as lilv reads them from the bundle: by label, the preset's URI.
std::map<std::string, std::string> presetsDuBundle()
{
    auto& b = aides::BundleLv2::le();
    LilvNode* type = lilv_new_uri (b.monde, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri (b.monde, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* presets = lilv_plugin_get_related (b.plugin, type);
    std::map<std::string, std::string> parNom;
    LILV_FOREACH (nodes, k, presets)
    {
        const LilvNode* p = lilv_nodes_get (presets, k);
        lilv_world_load_resource (b.monde, p);
        LilvNode* nom = lilv_world_get (b.monde, p, label, nullptr);
        parNom[nom != nullptr ? lilv_node_as_string (nom) : ""] = lilv_node_as_uri (p);
        lilv_node_free (nom);
    }
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (type);
    return parNom;
}

LilvState* lirePreset (const std::string& uri)
{
    auto& b = aides::BundleLv2::le();
    LilvNode* n = lilv_new_uri (b.monde, uri.c_str());
    LilvState* etat = lilv_state_new_from_world (b.monde, &b.carte, n);
    lilv_node_free (n);
    return etat;
}

// What a preset writes to the ports, as hosts apply it: lilv hands each port's value over.
std::map<std::string, float> valeursDesPorts (const LilvState* etat)
{
    std::map<std::string, float> valeurs;
    lilv_state_emit_port_values (
        etat,
        [] (const char* symbole, void* u, const void* valeur, uint32_t, uint32_t)
        {
            (*static_cast<std::map<std::string, float>*> (u))[symbole] =
                *static_cast<const float*> (valeur);
        },
        &valeurs);
    return valeurs;
}

std::map<std::string, float> valeursDuTableau (const velouta::Prereglage& p)
{
    std::map<std::string, float> valeurs;
    for (std::size_t i = 0; i < velouta::nbParametres; ++i)
        valeurs[velouta::PARAMETRES[i].id] = p.valeurs[i];
    return valeurs;
}
} // namespace

// Audacity 3.2 sends an 8-byte atom:Int, ffmpeg no options at all: the framework's entry point
// refuses both, the exported one takes every form.
TEST (Lv2, LaLongueurDeBlocEstAccepteeSousToutesSesFormes)
{
    struct Cas
    {
        FormeBloc forme;
        const char* nom;
        bool cadreAccepte;
    };
    for (const Cas& c : {Cas {FormeBloc::int4, "atom:Int de 4 octets", true},
                         Cas {FormeBloc::int8, "atom:Int de 8 octets", false},
                         Cas {FormeBloc::long8, "atom:Long", true},
                         Cas {FormeBloc::absente, "sans options", false}})
    {
        EXPECT_EQ (Lv2Essai (c.forme, 512, entreeCadre).valide(), c.cadreAccepte) << c.nom;
        Lv2Essai p (c.forme, 512);
        ASSERT_TRUE (p.valide()) << c.nom;
        const auto sortie = p.executer (signaux::sinus (1000.0, 48000.0, 512));
        EXPECT_GT (*std::max_element (sortie.begin(), sortie.end()), 0.1f) << c.nom;
    }
}

// A host that runs more than it announced (or announced nothing) gets what it would have got in
// blocks of the announced length: the layer cuts the run for the wrapper.
TEST (Lv2, UnBlocPlusLongQueLAnnonceEstTraiteCommeEnMorceaux)
{
    const auto voix = voixSifflante (4000);
    Lv2Essai court (FormeBloc::int4, 256);
    Lv2Essai reference (FormeBloc::int4, 4096);
    for (auto* p : {&court, &reference})
    {
        p->port ("seuil", -40.0f);
        p->port ("mode", 1.0f);
    }
    const auto obtenu = court.executer (voix);
    const auto attendu = reference.executer (voix);
    ASSERT_EQ (obtenu.size(), attendu.size());
    EXPECT_EQ (obtenu, attendu);
    EXPECT_GT (*std::max_element (obtenu.begin(), obtenu.end()), 0.05f);
}

// PipeWire's filter chain connects audio and control ports only: the message ports stay
// unconnected, and the settings still come through the control ports.
TEST (Lv2, SansPortsDeMessagesLePluginTraiteCommeAvec)
{
    const auto voix = voixSifflante (4096);
    Lv2Essai sansMessages (FormeBloc::int4, 1024, "lv2_descriptor", false);
    Lv2Essai reference (FormeBloc::int4, 1024);
    std::vector<float> obtenu, attendu;
    for (auto* p : {&sansMessages, &reference})
    {
        p->port ("seuil", -40.0f);
        p->port ("mode", 1.0f);
    }
    for (std::size_t debut = 0; debut < voix.size(); debut += 1024)
    {
        const std::vector<float> bloc (voix.begin() + (long)debut,
                                       voix.begin() + (long)debut + 1024);
        const auto a = sansMessages.executer (bloc);
        const auto b = reference.executer (bloc);
        obtenu.insert (obtenu.end(), a.begin(), a.end());
        attendu.insert (attendu.end(), b.begin(), b.end());
    }
    EXPECT_EQ (obtenu, attendu);
    EXPECT_EQ (reference.etatSauve()["seuil"], -40.0f);
}

// lv2proc and ecasound hand no feature at all, other hosts some but no URI map: the plug-in starts
// on its own map and renders what it renders for a host with every feature, not its bypass.
TEST (Lv2, SansCarteDUriLePluginTraiteCommeAvec)
{
    const auto voix = voixSifflante (4096);
    const auto rendre = [&] (Fournies fournies, float actif)
    {
        Lv2Essai p (FormeBloc::absente, 1024, "lv2_descriptor", false, fournies);
        EXPECT_TRUE (p.valide());
        if (!p.valide())
            return std::vector<float> {};
        p.port ("seuil", -40.0f);
        p.port ("mode", 1.0f);
        p.port ("enabled", actif);
        std::vector<float> sortie;
        for (std::size_t debut = 0; debut < voix.size(); debut += 1024)
        {
            const auto s = p.executer (
                std::vector<float> (voix.begin() + (long)debut, voix.begin() + (long)debut + 1024));
            sortie.insert (sortie.end(), s.begin(), s.end());
        }
        return sortie;
    };
    const auto attendu = rendre (Fournies::toutes, 1.0f);
    ASSERT_NE (attendu, rendre (Fournies::toutes, 0.0f)) << "le rendu de référence est contourné";
    for (const auto fournies : {Fournies::sansCarte, Fournies::aucune})
        EXPECT_EQ (rendre (fournies, 1.0f), attendu)
            << (fournies == Fournies::aucune ? "sans aucune fonction" : "sans urid:map");
}

// The map an instance runs on without the host's: one number per URI while the instance is being
// built, however many it maps; once built, lookups only: a URI not met is LV2's 0.
TEST (Lv2, LaCartePropreSeFigeUneFoisLInstanceConstruite)
{
    velouta::lv2::CarteUrid carte;
    const auto& m = carte.carte();
    const auto numero = [&] (const std::string& uri) { return m.map (m.handle, uri.c_str()); };
    std::map<std::string, LV2_URID> numeros;
    std::set<LV2_URID> distincts;
    for (int k = 0; k < 300; ++k)
    {
        const auto uri = "urn:essai:" + std::to_string (k);
        numeros[uri] = numero (uri);
        distincts.insert (numeros[uri]);
    }
    EXPECT_EQ (distincts.size(), numeros.size());
    EXPECT_EQ (distincts.count (0), 0u);
    carte.figer();
    EXPECT_EQ (numero ("urn:essai:nouvelle"), 0u);
    for (const auto& [uri, n] : numeros)
        EXPECT_EQ (numero (uri), n) << uri;
}

// What hosts refuse a plug-in for, read from the bundle: Mixxx and lv2proc any required feature,
// ecasound a port neither audio nor control unless its connection is optional; and GStreamer
// presents every toggled port as off whatever its default, so none may need to be on, the
// bypass's enabled port included (on by default, as LV2 means it: processing).
TEST (Lv2, LaDescriptionNeFermeAucunHote)
{
    auto& b = aides::BundleLv2::le();
    const auto uri = [&] (const char* u) { return lilv_new_uri (b.monde, u); };
    LilvNodes* exigees = lilv_plugin_get_required_features (b.plugin);
    EXPECT_EQ (lilv_nodes_size (exigees), 0u);
    lilv_nodes_free (exigees);

    LilvNode* audio = uri (LV2_CORE__AudioPort);
    LilvNode* controle = uri (LV2_CORE__ControlPort);
    LilvNode* optionnel = uri (LV2_CORE__connectionOptional);
    LilvNode* interrupteur = uri (LV2_CORE__toggled);
    LilvNode* actif = uri (LV2_CORE_PREFIX "enabled");
    std::vector<float> defauts (b.nombrePorts());
    lilv_plugin_get_port_ranges_float (b.plugin, nullptr, nullptr, defauts.data());
    for (uint32_t k = 0; k < b.nombrePorts(); ++k)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (b.plugin, k);
        const std::string symbole = lilv_node_as_string (lilv_port_get_symbol (b.plugin, port));
        if (!lilv_port_is_a (b.plugin, port, audio) && !lilv_port_is_a (b.plugin, port, controle))
        {
            EXPECT_TRUE (lilv_port_has_property (b.plugin, port, optionnel)) << symbole;
        }
        if (lilv_port_has_property (b.plugin, port, interrupteur))
        {
            EXPECT_EQ (defauts[k], 0.0f) << symbole;
        }
    }
    const LilvPort* bypass = lilv_plugin_get_port_by_designation (b.plugin, nullptr, actif);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (defauts[lilv_port_get_index (b.plugin, bypass)], 1.0f);
    for (auto* n : {audio, controle, optionnel, interrupteur, actif})
        lilv_node_free (n);
}

// Each instance connects by the numbers the bundle's description gives, read there when it starts:
// a description numbered otherwise than the layer expects is refused with a reason, not guessed.
TEST (Lv2, LaNumerotationDesPortsEstCelleDeLaDescription)
{
    auto& b = aides::BundleLv2::le();
    std::ifstream fichier (std::string (VELOUTA_LV2) + "/dsp.ttl");
    std::stringstream flux;
    flux << fichier.rdbuf();
    const std::string dsp = flux.str();
    const auto lue = velouta::lv2::lireNumerotation (dsp);
    ASSERT_EQ (lue.erreur, "");
    LilvNode* audio = lilv_new_uri (b.monde, LV2_CORE__AudioPort);
    EXPECT_EQ (lue.ports.audio, lilv_plugin_get_num_ports_of_class (b.plugin, audio, nullptr));
    lilv_node_free (audio);
    EXPECT_EQ (lue.ports.atomesEntree, b.indice ("in"));
    EXPECT_EQ (lue.ports.atomesSortie, b.indice ("out"));
    EXPECT_EQ (lue.ports.premierReglage, b.indice (velouta::PARAMETRES[0].id));

    const auto index = [] (uint32_t i) { return "\t\tlv2:index " + std::to_string (i) + " ;"; };
    const auto remplace = [&] (std::string t, const std::string& avant, const std::string& apres)
    {
        t.replace (t.find (avant), avant.size(), apres);
        return t;
    };
    const auto premier = lue.ports.premierReglage, entree = lue.ports.atomesEntree;
    struct Cas
    {
        const char* nom;
        std::string texte;
    };
    for (const Cas& c : {
             Cas {"un port de plus après les réglages",
                  dsp + "\n<" JucePlugin_LV2URI ">\n\tlv2:port [\n" + index (premier + 7) +
                      "\n\t\tlv2:symbol \"autre\" ;\n\t] .\n"},
             Cas {"deux ports au même numéro",
                  remplace (dsp, index (premier + 1), index (premier))},
             Cas {"les messages avant l'audio",
                  remplace (remplace (remplace (dsp, index (0), "@"), index (entree), index (0)),
                            "@",
                            index (entree))},
             Cas {"pas de port de messages",
                  remplace (dsp, "\t\tlv2:symbol \"in\" ;", "\t\tlv2:symbol \"entree\" ;")},
         })
        EXPECT_NE (velouta::lv2::lireNumerotation (c.texte).erreur, "") << c.nom;
}

// The ports after the framework's own, described from the parameter table, and no nameless preset.
TEST (Lv2, LesReglagesSontDesPortsDeControleDecritsParLaTable)
{
    auto& b = aides::BundleLv2::le();
    const auto premier = b.indice ("enabled") + 1;
    EXPECT_EQ (b.indice ("in"), 4u) << "les ports d'avant gardent leurs indices";
    EXPECT_EQ (b.nombrePorts(), premier + velouta::nbParametres);

    const auto uri = [&] (const char* u) { return lilv_new_uri (b.monde, u); };
    LilvNode* controle = uri (LV2_CORE__ControlPort);
    LilvNode* entree = uri (LV2_CORE__InputPort);
    for (std::size_t i = 0; i < velouta::nbParametres; ++i)
    {
        const auto& p = velouta::PARAMETRES[i];
        SCOPED_TRACE (p.id);
        const LilvPort* port = lilv_plugin_get_port_by_index (b.plugin, premier + (uint32_t)i);
        ASSERT_NE (port, nullptr);
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (b.plugin, port)), p.id);
        EXPECT_TRUE (lilv_port_is_a (b.plugin, port, controle) &&
                     lilv_port_is_a (b.plugin, port, entree));
        LilvNode *defaut, *min, *max;
        lilv_port_get_range (b.plugin, port, &defaut, &min, &max);
        EXPECT_EQ (lilv_node_as_float (defaut), p.defaut);
        EXPECT_EQ (lilv_node_as_float (min), p.min);
        EXPECT_EQ (lilv_node_as_float (max), p.max);
        for (auto* n : {defaut, min, max})
            lilv_node_free (n);

        const auto a = [&] (const char* propriete)
        {
            LilvNode* n = uri (propriete);
            const bool oui = lilv_port_has_property (b.plugin, port, n);
            lilv_node_free (n);
            return oui;
        };
        EXPECT_EQ (a (LV2_CORE__toggled), p.texte == velouta::TexteValeur::interrupteur);
        EXPECT_EQ (a (LV2_CORE__enumeration), p.texte == velouta::TexteValeur::choix);
        EXPECT_EQ (a (LV2_CORE__integer),
                   p.texte == velouta::TexteValeur::choix ||
                       (velouta::estNombre (p) && p.pas >= 1.0f));
        EXPECT_EQ (a (LV2_PORT_PROPS__logarithmic),
                   p.courbe == velouta::Courbe::moyenneGeometrique);

        LilvScalePoints* points = lilv_port_get_scale_points (b.plugin, port);
        std::map<float, std::string> etiquettes; // lilv gives them in no particular order
        LILV_FOREACH (scale_points, k, points)
        {
            const auto* point = lilv_scale_points_get (points, k);
            etiquettes[lilv_node_as_float (lilv_scale_point_get_value (point))] =
                lilv_node_as_string (lilv_scale_point_get_label (point));
        }
        lilv_scale_points_free (points);
        if (p.texte == velouta::TexteValeur::choix)
            EXPECT_EQ (etiquettes,
                       (std::map<float, std::string> {{0.0f, p.choix[0]}, {1.0f, p.choix[1]}}));
        else
            EXPECT_TRUE (etiquettes.empty());
    }
    lilv_node_free (controle);
    lilv_node_free (entree);

    LilvNode* preset = uri (LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (b.plugin, preset);
    LILV_FOREACH (nodes, k, presets)
    {
        const LilvNode* p = lilv_nodes_get (presets, k);
        lilv_world_load_resource (b.monde, p);
        LilvNode* label = uri ("http://www.w3.org/2000/01/rdf-schema#label");
        LilvNode* nom = lilv_world_get (b.monde, p, label, nullptr);
        EXPECT_TRUE (nom != nullptr && std::string (lilv_node_as_string (nom)) != "")
            << "préréglage sans nom : " << lilv_node_as_uri (p);
        // The framework's preset for the single program would only select that program.
        const std::string u = lilv_node_as_uri (p), programme = JucePlugin_LV2URI ":preset";
        EXPECT_FALSE (u.rfind (programme, 0) == 0 && u.size() > programme.size() &&
                      std::isdigit ((unsigned char)u[programme.size()]))
            << "préréglage du programme : " << u;
        EXPECT_FALSE (nom != nullptr && std::string (lilv_node_as_string (nom)) == JucePlugin_Name)
            << "préréglage du programme : " << u;
        lilv_node_free (nom);
        lilv_node_free (label);
    }
    lilv_nodes_free (presets);
    lilv_node_free (preset);
}

// The manifest as the framework writes it, program presets and all, comes out without them; any
// other form of those presets stops the build rather than ship one.
TEST (Lv2, LeManifesteSePasseDesPresetsDuProgramme)
{
    const std::string u = "https://exemple.test/p";
    const auto bloc = [&] (const std::string& sujet, const std::string& corps)
    { return "<" + u + sujet + ">\n" + corps + " .\n\n"; };
    const std::string tete =
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n" +
        bloc ("", "\ta lv2:Plugin ;\n\tlv2:binary <libP.so> ;\n\trdfs:seeAlso <dsp.ttl>") +
        bloc (":UI", "\ta ui:X11UI ;\n\tlv2:binary <libP.so> ;\n\trdfs:seeAlso <ui.ttl>");
    const auto programme = [&] (int i, const std::string& nom, const std::string& suite = "\n")
    {
        return "<" + u + ":preset" + std::to_string (i + 1) + ">\n\ta pset:Preset ;\n" +
               "\tlv2:appliesTo <" + u + "> ;\n\trdfs:label \"" + nom + "\" ;\n" +
               "\tstate:state [ <" + u + ":Program> \"" + std::to_string (i) +
               "\"^^xsd:int ; ] .\n" + suite;
    };
    const std::string autre =
        bloc (":preset-doux",
              "\ta pset:Preset ;\n\tlv2:appliesTo <" + u + "> ;\n\trdfs:seeAlso <presets.ttl>");

    const struct
    {
        const char* cas;
        std::string manifeste;
        std::optional<std::string> attendu; // nothing: the framework's text is refused
    } cas[] = {
        {"un programme nommé", tete + programme (0, "P"), tete},
        {"un programme sans nom", tete + programme (0, ""), tete},
        {"deux programmes", tete + programme (0, "A") + programme (1, "B"), tete},
        {"un autre préréglage reste", tete + autre + programme (0, "P"), tete + autre},
        {"aucun programme", tete, std::nullopt},
        {"numéros décalés", tete + programme (1, "P"), std::nullopt},
        {"collé au bloc suivant", tete + programme (0, "P", "") + autre, std::nullopt},
        {"une clé de programme ailleurs",
         tete + programme (0, "P") +
             bloc (":x", "\tstate:state [ <" + u + ":Program> \"0\"^^xsd:int ; ]"),
         std::nullopt},
        {"un label sans nom ailleurs",
         tete + programme (0, "P") + bloc (":x", "\trdfs:label \"\""),
         std::nullopt},
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.cas);
        const auto r = velouta::lv2::retoucherManifeste (c.manifeste);
        EXPECT_EQ (r.erreur.empty(), c.attendu.has_value()) << r.erreur;
        EXPECT_EQ (r.texte, c.attendu.value_or (c.manifeste));
    }
}

// What hosts file and show the plug-in by: a dynamics processor (their Dynamics menus), its
// maintainer reachable on the web (not a file address), the release as stable (LV2 marks an odd
// or zero minor, or an odd micro, as a development build that hosts may hide), its licence.
TEST (Lv2, LaDescriptionPresenteUnPluginPublie)
{
    auto& b = aides::BundleLv2::le();
    const auto uri = [&] (const char* u) { return lilv_new_uri (b.monde, u); };
    const auto valeur = [&] (const char* propriete) -> std::optional<std::string>
    {
        LilvNode* p = uri (propriete);
        LilvNodes* valeurs = lilv_plugin_get_value (b.plugin, p);
        lilv_node_free (p);
        std::optional<std::string> v;
        if (valeurs != nullptr && lilv_nodes_size (valeurs) == 1)
            v = lilv_node_as_string (lilv_nodes_get_first (valeurs));
        lilv_nodes_free (valeurs);
        return v;
    };

    LilvNode* compresseur = uri (LV2_CORE__CompressorPlugin);
    LilvNode* type = uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNodes* types = lilv_plugin_get_value (b.plugin, type);
    EXPECT_TRUE (lilv_nodes_contains (types, compresseur));
    lilv_nodes_free (types);
    lilv_node_free (type);
    lilv_node_free (compresseur);
    EXPECT_EQ (valeur ("http://usefulinc.com/ns/doap#license"), VELOUTA_LICENCE_URI);

    const auto mineure = valeur (LV2_CORE__minorVersion), micro = valeur (LV2_CORE__microVersion);
    ASSERT_TRUE (mineure && micro);
    EXPECT_TRUE (std::stoi (*mineure) > 0 && std::stoi (*mineure) % 2 == 0) << *mineure;
    EXPECT_EQ (std::stoi (*micro) % 2, 0) << *micro;
    LilvNode* release = uri ("http://usefulinc.com/ns/doap#release");
    LilvNode* revision = uri ("http://usefulinc.com/ns/doap#revision");
    LilvNodes* releases = lilv_plugin_get_value (b.plugin, release);
    ASSERT_EQ (lilv_nodes_size (releases), 1u);
    LilvNode* numero = lilv_world_get (b.monde, lilv_nodes_get_first (releases), revision, nullptr);
    EXPECT_STREQ (numero != nullptr ? lilv_node_as_string (numero) : "", VELOUTA_VERSION_PROJET);
    for (LilvNode* n : {numero, release, revision})
        lilv_node_free (n);
    lilv_nodes_free (releases);

    const auto texte = [] (LilvNode* n)
    {
        std::string s = n != nullptr ? lilv_node_as_string (n) : "";
        lilv_node_free (n);
        return s;
    };
    EXPECT_EQ (texte (lilv_plugin_get_author_name (b.plugin)), "Talvero");
    EXPECT_EQ (texte (lilv_plugin_get_author_homepage (b.plugin)).rfind ("https://", 0), 0u);
    EXPECT_EQ (lilv_plugin_get_author_email (b.plugin), nullptr);

    const auto description = valeur ("http://usefulinc.com/ns/doap#description");
    ASSERT_TRUE (description);
    EXPECT_NE (*description, texte (lilv_plugin_get_name (b.plugin)));
    EXPECT_EQ (description->find ('\n'), std::string::npos);
}

// A port the host writes sets the setting (the processor says so on the output, and saves it); a
// port left alone never undoes what came another way, here the host's patch:Set.
TEST (Lv2, UnPortModifieRegleUnPortInchangeNEcrasePasLeReste)
{
    Lv2Essai p;
    executerQuelquesBlocs (p);
    EXPECT_TRUE (p.annonces().empty());

    p.port ("seuil", -30.0f);
    p.port ("mode", 1.0f);
    p.executer (512);
    const auto annonces = p.annonces();
    EXPECT_EQ (annonces.count ("seuil"), 1u);
    EXPECT_EQ (annonces.find ("seuil")->second, -30.0f);
    EXPECT_EQ (annonces.find ("mode")->second, 1.0f);
    auto etat = p.etatSauve();
    EXPECT_EQ (etat["seuil"], -30.0f);
    EXPECT_EQ (etat["mode"], 1.0f);

    p.regler ("seuil", -45.0f);
    p.regler ("frequence", 4000.0f);
    executerQuelquesBlocs (p);
    etat = p.etatSauve();
    EXPECT_EQ (etat["seuil"], -45.0f) << "le port inchangé (-30) a écrasé le patch:Set";
    EXPECT_EQ (etat["frequence"], 4000.0f) << "le port inchangé (défaut) a écrasé le patch:Set";
    EXPECT_EQ (etat["mode"], 1.0f);

    p.port ("seuil", -12.5f);
    p.executer (512);
    EXPECT_EQ (p.etatSauve()["seuil"], -12.5f);
}

// jalv starts with a restore of what the plug-in's description holds (port values, nothing of
// the plug-in's own), then writes its -c values to the ports: they must reach the settings.
TEST (Lv2, UneRestaurationSansEtatNEmpechePasLesPortsDeRegler)
{
    Lv2Essai p;
    EXPECT_NE (p.restaurerRien(), 0u) << "rien à restaurer ne doit pas passer pour un état";
    p.port ("seuil", -30.0f);
    p.port ("mode", 1.0f);
    executerQuelquesBlocs (p);
    auto etat = p.etatSauve();
    EXPECT_EQ (etat["seuil"], -30.0f);
    EXPECT_EQ (etat["mode"], 1.0f);
}

// jalv's generic controls ask with patch:Get and show what comes back.
TEST (Lv2, PatchGetRecoitLesValeursCourantes)
{
    Lv2Essai p;
    p.regler ("seuil", -33.0f);
    p.regler ("mix", 40.0f);
    executerQuelquesBlocs (p);

    p.demander();
    p.executer (512);
    const auto toutes = p.annonces();
    for (const char* id : velouta::IDS)
        EXPECT_EQ (toutes.count (id), 1u) << id;
    EXPECT_EQ (toutes.find ("seuil")->second, -33.0f);
    EXPECT_EQ (toutes.find ("mix")->second, 40.0f);
    EXPECT_EQ (toutes.find ("plage")->second, velouta::PARAMETRES[velouta::iPlage].defaut);

    p.demander ("mode");
    p.executer (512);
    const auto une = p.annonces();
    ASSERT_EQ (une.size(), 1u);
    EXPECT_EQ (une.begin()->first, "mode");
}

// A session saved by hosts with the LV2 as it was before the ports (lilv's saved state): it loads
// with its settings, whether the host left the new ports at their defaults or holds values of
// its own for them from a later save.
TEST (Lv2, UneSessionDAvantLesPortsSeRechargeAvecSesReglages)
{
    auto& b = aides::BundleLv2::le();
    const auto chemin = std::string (VELOUTA_DONNEES) + "/session-lv2-1.0.0/state.ttl";
    for (const bool portsAnciens : {false, true})
    {
        SCOPED_TRACE (portsAnciens ? "ports tenus par l'hôte" : "ports aux défauts");
        LilvNode* sujet = lilv_new_uri (b.monde, "urn:velouta:session-1.0.0");
        LilvState* session = lilv_state_new_from_file (b.monde, &b.carte, sujet, chemin.c_str());
        lilv_node_free (sujet);
        ASSERT_NE (session, nullptr);
        Lv2Essai p;
        if (portsAnciens)
            p.port ("seuil", -25.0f);
        struct Ports
        {
            Lv2Essai* p;
            int recus = 0;
        } ports {&p};
        lilv_state_restore (
            session,
            p.lilv(),
            [] (const char* symbole, void* u, const void* valeur, uint32_t, uint32_t)
            {
                auto& s = *static_cast<Ports*> (u);
                s.p->port (symbole, *static_cast<const float*> (valeur));
                ++s.recus;
            },
            &ports,
            0,
            nullptr);
        lilv_state_free (session);
        EXPECT_EQ (ports.recus, 2) << "enabled et freeWheeling";
        executerQuelquesBlocs (p);
        auto etat = p.etatSauve();
        EXPECT_EQ (etat["seuil"], -30.0f);
        EXPECT_EQ (etat["mode"], 1.0f);
        EXPECT_EQ (etat["frequence"], 4000.0f);
        EXPECT_EQ (etat["plage"], 12.0f);
    }
}

// Hosts list the factory presets from the bundle: exactly the table's, by their names, each under
// the plug-in's URI, writing the table's seven values to the settings' ports.
TEST (Lv2, LesPresetsDuBundleSontCeuxDuTableau)
{
    const auto presets = presetsDuBundle();
    std::set<std::string> noms, attendus;
    for (const auto& [nom, uri] : presets)
        noms.insert (nom);
    for (const auto& p : velouta::PREREGLAGES)
        attendus.insert (p.nom);
    EXPECT_EQ (noms, attendus);

    for (const auto& p : velouta::PREREGLAGES)
    {
        SCOPED_TRACE (p.id);
        const auto trouve = presets.find (p.nom);
        ASSERT_NE (trouve, presets.end());
        EXPECT_EQ (trouve->second.rfind (std::string (JucePlugin_LV2URI) + ":", 0), 0u)
            << trouve->second;
        LilvState* etat = lirePreset (trouve->second);
        ASSERT_NE (etat, nullptr);
        EXPECT_EQ (valeursDesPorts (etat), valeursDuTableau (p));
        lilv_state_free (etat);
    }
}

// A preset applied as jalv and Ardour apply one (lilv's restore, then its port values) leaves
// the plug-in with the table's values, even for a setting moved since by another way than its
// port (here a patch:Set), whose port still holds the preset's value: a preset of port values
// alone would not reach that setting.
TEST (Lv2, UnPresetAppliqueDonneSesValeursAuxReglages)
{
    const auto presets = presetsDuBundle();
    for (const auto& p : velouta::PREREGLAGES)
    {
        SCOPED_TRACE (p.id);
        const auto trouve = presets.find (p.nom);
        ASSERT_NE (trouve, presets.end());
        Lv2Essai essai;
        for (std::size_t i = 0; i < velouta::nbParametres; ++i)
            essai.port (velouta::PARAMETRES[i].id, p.valeurs[i]);
        executerQuelquesBlocs (essai);
        for (std::size_t i = 0; i < velouta::nbParametres; ++i)
        {
            const auto& r = velouta::PARAMETRES[i];
            essai.regler (r.id, p.valeurs[i] == r.max ? r.min : r.max);
        }
        executerQuelquesBlocs (essai);
        ASSERT_NE (essai.etatSauve(), valeursDuTableau (p));

        LilvState* etat = lirePreset (trouve->second);
        ASSERT_NE (etat, nullptr);
        lilv_state_restore (
            etat,
            essai.lilv(),
            [] (const char* symbole, void* u, const void* valeur, uint32_t, uint32_t)
            { static_cast<Lv2Essai*> (u)->port (symbole, *static_cast<const float*> (valeur)); },
            &essai,
            0,
            nullptr);
        lilv_state_free (etat);
        executerQuelquesBlocs (essai);
        EXPECT_EQ (essai.etatSauve(), valeursDuTableau (p));
    }
}
