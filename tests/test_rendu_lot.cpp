// The renderer beyond one file and its command line: saved states in and out, the factory
// presets, a folder of takes rendered at once, and the JSON report. Run as a separate program, the
// way scripts run it.

#include "Aides.h"
#include "AidesRendu.h"

#include "processor/Prereglages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <regex>

namespace
{
using namespace aidesRendu;

// The seven settings given as options, and the same values set by their text on a hosted
// instance's parameters (in the plug-in's parameter order).
const std::vector<std::string> optionsDeReference {"--threshold",
                                                   "-31.5",
                                                   "--frequency",
                                                   "4200",
                                                   "--range",
                                                   "12.5",
                                                   "--mode",
                                                   "wide",
                                                   "--output",
                                                   "-2.5",
                                                   "--mix",
                                                   "80"};
const std::vector<const char*> textesDeReference {
    "-31.5", "4200", "12.5", "Wide", "Off", "-2.5", "80"};

// What a host keeps for the plug-in: the block the VST3 component writes into the host's
// session, taken from JUCE's own VST3 hosting of the built bundle.
juce::MemoryBlock etatDUnHote()
{
    auto plugin = aides::chargerVst3();
    if (plugin == nullptr)
        return {};
    for (size_t k = 0; k < textesDeReference.size(); ++k)
    {
        auto* p = plugin->getParameters()[(int)k];
        p->setValueNotifyingHost (p->getValueForText (textesDeReference[k]));
    }
    juce::MemoryBlock etatHote;
    plugin->getStateInformation (etatHote);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (etatHote.getData(), (int)etatHote.getSize());
    juce::MemoryBlock composant;
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr ||
        !composant.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return composant;
}

std::vector<std::string> plus (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

TEST_F (Rendu, EtatDUnHoteRenduCommeLesMemesReglagesEnOptions)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (2, 48000.0, 1.0)));
    const auto etat = etatDUnHote();
    ASSERT_GT (etat.getSize(), 8u);
    ecrireOctets (dossier / "hote.etat", etat.getData(), etat.getSize());

    const auto parOptions = lancer (
        plus ({"voix.wav", "options.wav", "--state-out", "options.etat"}, optionsDeReference));
    const auto parEtat = lancer ({"voix.wav", "etat.wav", "--state-in", "hote.etat"});
    ASSERT_EQ (parOptions.code, 0) << parOptions.erreurs;
    ASSERT_EQ (parEtat.code, 0) << parEtat.erreurs;
    EXPECT_EQ (lireOctets (dossier / "etat.wav"), lireOctets (dossier / "options.wav"));
    // Not the defaults: the state did change what was rendered.
    ASSERT_EQ (lancer ({"voix.wav", "defaut.wav"}).code, 0);
    EXPECT_NE (lireOctets (dossier / "etat.wav"), lireOctets (dossier / "defaut.wav"));

    // What --state-out wrote renders the same again and saves itself unchanged.
    const auto allerRetour = lancer (
        {"voix.wav", "retour.wav", "--state-in", "options.etat", "--state-out", "retour.etat"});
    ASSERT_EQ (allerRetour.code, 0) << allerRetour.erreurs;
    EXPECT_EQ (lireOctets (dossier / "retour.wav"), lireOctets (dossier / "options.wav"));
    EXPECT_EQ (lireOctets (dossier / "retour.etat"), lireOctets (dossier / "options.etat"));

    // Options apply on top of the state, wherever they stand on the line.
    const auto dessus =
        lancer ({"voix.wav", "dessus.wav", "--range", "3", "--state-in", "hote.etat"});
    auto optionsDessus = optionsDeReference;
    optionsDessus[5] = "3";
    const auto reference = lancer (plus ({"voix.wav", "reference.wav"}, optionsDessus));
    ASSERT_EQ (dessus.code, 0) << dessus.erreurs;
    ASSERT_EQ (reference.code, 0) << reference.erreurs;
    EXPECT_EQ (lireOctets (dossier / "dessus.wav"), lireOctets (dossier / "reference.wav"));
}

// A state the plug-in would not adopt is refused before anything is rendered or written.
TEST_F (Rendu, EtatRefuseSansRienEcrire)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (1, 48000.0, 0.2)));
    ASSERT_EQ (lancer ({"voix.wav", "x.wav", "--state-out", "bon.etat"}).code, 0);
    const auto bon = lireOctets (dossier / "bon.etat");
    fs::remove (dossier / "x.wav");
    juce::MemoryBlock etranger;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("AUTRE"), etranger);
    std::string magie = bon;
    magie[0] = 'X';
    // The header intact, the XML turned to noise.
    std::string bruit = bon;
    juce::Random aleatoire (3);
    for (size_t k = 8; k + 1 < bruit.size(); ++k)
        bruit[k] = (char)aleatoire.nextInt (256);
    // Shapes that crashed the renderer in the framework's XML reader: 5,000 nested elements (a
    // 1 MB stack), 30,000 (the usual 8 MB one).
    const auto enveloppe = [] (const std::string& xml)
    {
        juce::MemoryBlock bloc;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<VELOUTA/>"), bloc);
        std::string octets (static_cast<const char*> (bloc.getData()), 8);
        const auto n = (uint32_t)xml.size();
        std::memcpy (octets.data() + 4, &n, 4);
        return octets + xml + '\0';
    };
    std::string profond = "<VELOUTA>";
    for (int k = 0; k < 30000; ++k)
        profond += "<a>";

    const std::vector<std::pair<std::string, std::string>> cas {
        {"vide", ""},
        {"tronque", bon.substr (0, bon.size() / 2)},
        {"magie", magie},
        {"bruit", bruit},
        {"etranger",
         std::string (static_cast<const char*> (etranger.getData()), etranger.getSize())},
        {"texte", "seuil=-20\n"},
        {"profond", enveloppe (profond)},
        {"entites",
         enveloppe ("<!DOCTYPE VELOUTA [<!ENTITY a \"-40\">]><VELOUTA><PARAM id=\"seuil\" "
                    "value=\"&a;\"/></VELOUTA>")},
    };
    for (const auto& [nom, octets] : cas)
    {
        SCOPED_TRACE (nom);
        ecrireOctets (dossier / (nom + ".etat"), octets.data(), octets.size());
        const auto avant = contenuDuDossier (dossier);
        const auto e = lancer (
            {"voix.wav", "sortie.wav", "--state-in", nom + ".etat", "--state-out", "nouveau.etat"});
        EXPECT_EQ (e.code, 1);
        // The reason the plug-in gives stands between the brackets.
        const std::string debut =
            "Erreur : « " + nom +
            ".etat » n'est pas un état de Velouta que le plug-in adopterait (";
        const std::string fin =
            ") : un bloc d'état enregistré par le plug-in ou par --state-out est attendu.\n";
        EXPECT_EQ (e.erreurs.substr (0, debut.size()), debut);
        EXPECT_GT (e.erreurs.size(), debut.size() + fin.size());
        EXPECT_EQ (e.erreurs.substr (e.erreurs.size() - std::min (e.erreurs.size(), fin.size())),
                   fin);
        EXPECT_EQ (contenuDuDossier (dossier), avant);
    }
    const auto absent = lancer ({"voix.wav", "sortie.wav", "--state-in", "absent.etat"});
    EXPECT_EQ (absent.code, 1);
    EXPECT_NE (absent.erreurs.find ("introuvable"), std::string::npos) << absent.erreurs;
}

// The seven values as a user would type them, one option each; Listen, a switch, is only ever
// turned on by its option.
std::vector<std::string> enOptions (const std::array<float, velouta::nbParametres>& valeurs)
{
    std::vector<std::string> options;
    for (std::size_t i = 0; i < velouta::nbParametres; ++i)
    {
        const auto& p = velouta::PARAMETRES[i];
        auto option = juce::String ("--") + juce::String (p.nom).toLowerCase();
        if (p.texte == velouta::TexteValeur::interrupteur)
        {
            EXPECT_EQ (p.defaut, 0.0f) << p.id << " : un interrupteur ne s'éteint pas en option";
            if (valeurs[i] != 0.0f)
                options.push_back (option.toStdString());
            continue;
        }
        options.push_back (option.toStdString());
        if (p.texte == velouta::TexteValeur::choix)
            options.push_back (velouta::motDuChoix (p, (std::size_t)valeurs[i]));
        else
        {
            char texte[32] {};
            options.emplace_back (texte,
                                  std::to_chars (texte, texte + sizeof texte, valeurs[i]).ptr);
        }
    }
    return options;
}

// Every factory preset renders exactly what its seven values typed as options render, and
// differs from the defaults where its values do.
TEST_F (Rendu, UnPrereglageRenduCommeSesValeursEnOptions)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (2, 48000.0, 0.5)));
    ASSERT_EQ (lancer ({"voix.wav", "defaut.wav"}).code, 0);
    std::array<float, velouta::nbParametres> defauts {};
    for (std::size_t i = 0; i < velouta::nbParametres; ++i)
        defauts[i] = velouta::PARAMETRES[i].defaut;
    for (const auto& p : velouta::PREREGLAGES)
    {
        SCOPED_TRACE (p.id);
        const auto parPreset = lancer ({"voix.wav", "preset.wav", "--preset", p.id});
        const auto parOptions = lancer (plus ({"voix.wav", "options.wav"}, enOptions (p.valeurs)));
        ASSERT_EQ (parPreset.code, 0) << parPreset.erreurs;
        ASSERT_EQ (parOptions.code, 0) << parOptions.erreurs;
        EXPECT_EQ (parPreset.erreurs, "");
        const auto rendu = lireOctets (dossier / "preset.wav");
        EXPECT_EQ (rendu, lireOctets (dossier / "options.wav"));
        EXPECT_EQ (rendu == lireOctets (dossier / "defaut.wav"), p.valeurs == defauts);
    }
}

// A setting option after --preset changes that setting of the preset; one before it, or a saved
// state, is replaced by the preset whole.
TEST_F (Rendu, LesOptionsApresUnPrereglageSAppliquentDessus)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (1, 48000.0, 0.5)));
    const auto& p = velouta::PREREGLAGES[0];
    const auto& plage = velouta::PARAMETRES[velouta::iPlage];
    const float autre = p.valeurs[velouta::iPlage] == plage.max ? plage.min : plage.max;
    const auto texteAutre = std::to_string ((int)autre);
    auto valeursDessus = p.valeurs;
    valeursDessus[velouta::iPlage] = autre;
    ASSERT_EQ (
        lancer ({"voix.wav", "x.wav", "--range", texteAutre, "--state-out", "autre.etat"}).code, 0);

    struct Cas
    {
        const char* nom;
        std::vector<std::string> arguments;
        std::array<float, velouta::nbParametres> valeurs;
    };
    for (const auto& c :
         {Cas {"option après", {"--preset", p.id, "--range", texteAutre}, valeursDessus},
          Cas {"option avant", {"--range", texteAutre, "--preset", p.id}, p.valeurs},
          Cas {"état", {"--state-in", "autre.etat", "--preset", p.id}, p.valeurs}})
    {
        SCOPED_TRACE (c.nom);
        const auto obtenu = lancer (plus ({"voix.wav", "obtenu.wav"}, c.arguments));
        const auto attendu = lancer (plus ({"voix.wav", "attendu.wav"}, enOptions (c.valeurs)));
        ASSERT_EQ (obtenu.code, 0) << obtenu.erreurs;
        ASSERT_EQ (attendu.code, 0) << attendu.erreurs;
        EXPECT_EQ (lireOctets (dossier / "obtenu.wav"), lireOctets (dossier / "attendu.wav"));
    }
    EXPECT_NE (lireOctets (dossier / "obtenu.wav"), lireOctets (dossier / "x.wav"));
}

// The help lists each preset's identifier with its name; an unknown identifier is refused with
// the list of those that exist.
TEST_F (Rendu, LesPrereglagesSontNommesParLAide)
{
    const auto aide = lancer ({"--help"});
    ASSERT_EQ (aide.code, 0);
    std::map<std::string, std::string> lignes; // an option's line, by its first word
    std::istringstream flux (aide.sortie);
    for (std::string ligne; std::getline (flux, ligne);)
        if (std::smatch m; std::regex_match (ligne, m, std::regex ("  ([^ ]+)  +(.*)")))
            lignes[m[1].str()] = m[2].str();
    const auto inconnu = lancer ({"voix.wav", "sortie.wav", "--preset", "inconnu"});
    EXPECT_EQ (inconnu.code, 2);
    for (const auto& p : velouta::PREREGLAGES)
    {
        EXPECT_EQ (lignes[p.id], p.nom) << aide.sortie;
        EXPECT_NE (inconnu.erreurs.find (p.id), std::string::npos) << inconnu.erreurs;
    }
}

juce::var lireJson (const fs::path& chemin)
{
    return juce::JSON::parse (juce::String::fromUTF8 (lireOctets (chemin).c_str()));
}

// A take's entry in the report (rendered into "doux" at -35 dB, wide, with its picture) against
// its input and its printed summary.
void verifierFiche (const juce::var& f,
                    const fs::path& dossier,
                    const fs::path& prise,
                    const std::string& ligne)
{
    const auto nom = prise.stem().string() + "-velouta" + prise.extension().string();
    const auto entree = lireAudio (dossier / prise);
    EXPECT_EQ (f["entree"].toString(), juce::String (prise.string()));
    EXPECT_EQ (f["sortie"].toString(), juce::String ("doux/" + nom));
    EXPECT_EQ ((double)f["frequence"], entree.fe);
    EXPECT_EQ ((int)f["canaux"], (int)entree.canaux.size());
    EXPECT_EQ ((double)f["duree"], (double)entree.longueur() / entree.fe);
    EXPECT_EQ ((double)f["reglages"]["seuil"], -35.0);
    EXPECT_EQ (f["reglages"]["mode"].toString(), "wide");
    EXPECT_EQ ((double)f["reglages"]["frequence"], 6000.0);
    EXPECT_FALSE (f.hasProperty ("erreur"));
    EXPECT_FALSE (f.hasProperty ("auto"));
    const std::regex forme ("Velouta : (\\d+,\\d) s traitées, réduction max (\\d+,\\d) dB, "
                            "moyenne (\\d+,\\d) dB → .*");
    std::smatch m;
    ASSERT_TRUE (std::regex_match (ligne, m, forme)) << ligne;
    EXPECT_EQ (m[1].str(), uneDecimale ((double)f["duree"]));
    EXPECT_EQ (m[2].str(), uneDecimale ((double)f["reductionMax"]));
    EXPECT_EQ (m[3].str(), uneDecimale ((double)f["reductionMoyenne"]));

    const auto png = dossier / "doux" / (prise.stem().string() + "-velouta.png");
    EXPECT_EQ (f["image"].toString(), juce::String ("doux/" + png.filename().string()));
    const auto image = juce::ImageFileFormat::loadFrom (juce::File (png.string()));
    EXPECT_GE (image.getWidth(), 1600);
    EXPECT_GE (image.getHeight(), 600);
}

// Three takes of different shapes in one run: each output is byte for byte what a run of its own
// gives, the report carries the same figures as the printed summaries, and each gets its
// picture.
TEST_F (Rendu, UnDossierDePrisesCommeAutantDeRendusSeuls)
{
    ASSERT_TRUE (ecrireAudio (dossier / "un.wav", bruitDeTest (1, 48000.0, 1.5)));
    ASSERT_TRUE (ecrireAudio (dossier / "deux.flac", bruitDeTest (2, 44100.0, 1.0)));
    ASSERT_TRUE (ecrireAudio (dossier / "trois.aiff", bruitDeTest (2, 48000.0, 0.5, 0.05f)));
    const std::vector<std::string> prises {"un.wav", "deux.flac", "trois.aiff"};
    const std::vector<std::string> reglages {"--threshold", "-35", "--mode", "wide"};

    const auto lot = lancer (
        plus (plus (prises, {"--dossier", "doux", "--json", "bilan.json", "--image"}), reglages));
    ASSERT_EQ (lot.code, 0) << lot.erreurs;
    EXPECT_EQ (lot.erreurs, "");

    const auto bilan = lireJson (dossier / "bilan.json");
    ASSERT_TRUE (bilan.isObject());
    EXPECT_EQ ((int)bilan["reussis"], 3);
    EXPECT_EQ ((int)bilan["echecs"], 0);
    const auto* fichiers = bilan["fichiers"].getArray();
    ASSERT_NE (fichiers, nullptr);
    ASSERT_EQ (fichiers->size(), 3);

    std::istringstream lignes (lot.sortie);
    for (size_t k = 0; k < prises.size(); ++k)
    {
        const fs::path prise = prises[k];
        const auto nom = prise.stem().string() + "-velouta" + prise.extension().string();
        SCOPED_TRACE (nom);
        const auto seul = lancer (plus ({prises[k], nom}, reglages));
        ASSERT_EQ (seul.code, 0) << seul.erreurs;
        EXPECT_EQ (lireOctets (dossier / "doux" / nom), lireOctets (dossier / nom));

        // The summaries come in the order of the inputs.
        std::string ligne;
        std::getline (lignes, ligne);
        EXPECT_EQ (ligne + "\n",
                   std::regex_replace (seul.sortie, std::regex ("→ .*"), "→ doux/" + nom));

        verifierFiche ((*fichiers)[(int)k], dossier, prise, ligne);
    }
}

// One take that cannot be read does not stop the others; the run says so and leaves no trace of
// it.
TEST_F (Rendu, UnePriseIlliblePasseSonTour)
{
    ASSERT_TRUE (ecrireAudio (dossier / "a.wav", bruitDeTest (1, 48000.0, 0.5)));
    std::ofstream (dossier / "b.wav") << "Ceci n'est pas un fichier audio.\n";
    ASSERT_TRUE (ecrireAudio (dossier / "c.wav", bruitDeTest (2, 44100.0, 0.5)));

    const auto e = lancer ({"a.wav", "b.wav", "c.wav", "--dossier", "doux", "--json", "-"});

    EXPECT_EQ (e.code, 1);
    EXPECT_EQ (contenuDuDossier (dossier / "doux"),
               (std::set<std::string> {"a-velouta.wav", "c-velouta.wav"}));
    EXPECT_EQ (lireAudio (dossier / "doux" / "c-velouta.wav").longueur(), (size_t)(0.5 * 44100.0));
    EXPECT_NE (e.erreurs.find ("Erreur : impossible de lire « b.wav »"), std::string::npos)
        << e.erreurs;
    EXPECT_NE (e.erreurs.find ("2 fichier(s) sur 3 rendu(s), 1 en échec"), std::string::npos)
        << e.erreurs;
    // With the report on the standard output, it is all that is there.
    const auto bilan = juce::JSON::parse (juce::String::fromUTF8 (e.sortie.c_str()));
    EXPECT_EQ ((int)bilan["echecs"], 1);
    const auto& b = bilan["fichiers"][1];
    EXPECT_TRUE (b["erreur"].toString().startsWith ("impossible de lire"))
        << b["erreur"].toString();
    EXPECT_FALSE (b.hasProperty ("duree"));
}

// A run that would write over one of its inputs, or twice to one place, is refused whole.
TEST_F (Rendu, CollisionsRefuseesAvantToutRendu)
{
    for (const auto* nom : {"a.wav", "b.wav"})
        ASSERT_TRUE (ecrireAudio (dossier / nom, bruitDeTest (1, 48000.0, 0.2)));
    fs::create_directories (dossier / "doux");
    fs::create_directories (dossier / "autre");
    ASSERT_TRUE (ecrireAudio (dossier / "doux" / "a-velouta.wav", bruitDeTest (1, 48000.0, 0.2)));
    ASSERT_TRUE (ecrireAudio (dossier / "autre" / "a.wav", bruitDeTest (1, 48000.0, 0.2)));
    const auto avant = contenuDuDossier (dossier);
    const auto avantDoux = contenuDuDossier (dossier / "doux");

    const std::vector<std::pair<std::vector<std::string>, std::string>> cas {
        {{"a.wav", "doux/a-velouta.wav", "--dossier", "doux"}, "serait écrite sur l'entrée"},
        {{"a.wav", "doux/../doux/a-velouta.wav", "--dossier", "./doux"},
         "serait écrite sur l'entrée"},
        {{"a.wav", "autre/a.wav", "--dossier", "doux"}, "seraient le même fichier"},
        {{"a.wav", "a.wav", "--dossier", "doux"}, "seraient le même fichier"},
        {{"a.wav", "b.wav", "--dossier", "doux", "--json", "b.wav"}, "serait écrite sur l'entrée"},
        {{"a.wav", "sortie.wav", "--state-out", "a.wav"}, "serait écrite sur l'entrée"},
        {{"a.wav", "sortie.wav", "--image", "x.png", "--json", "x.png"},
         "seraient le même fichier"},
        {{"a.wav", "b.wav", "--dossier", "neuf", "--json", "neuf/a-velouta.wav"},
         "seraient le même fichier"},
    };
    for (const auto& [arguments, motif] : cas)
    {
        SCOPED_TRACE (arguments[1] + " " + arguments.back());
        const auto e = lancer (arguments);
        EXPECT_EQ (e.code, 1);
        EXPECT_TRUE (e.erreurs.starts_with ("Erreur : ")) << e.erreurs;
        EXPECT_NE (e.erreurs.find (motif), std::string::npos) << e.erreurs;
        EXPECT_EQ (contenuDuDossier (dossier), avant);
        EXPECT_EQ (contenuDuDossier (dossier / "doux"), avantDoux);
    }
}

// With --auto each take gets its own proposal, printed beside its name, the same as alone.
TEST_F (Rendu, AutoPropreAChaquePrise)
{
    const fs::path voix = VELOUTA_VOIX_DEMO;
    ASSERT_TRUE (fs::exists (voix)) << voix;
    auto entree = lireAudio (voix);
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", entree));
    // Another take: the same voice pitched up, in stereo at another rate.
    Audio autre;
    autre.fe = 44100.0;
    autre.canaux.assign (2, {});
    for (size_t i = 0; i + 1 < entree.longueur(); i += 2)
        for (auto& c : autre.canaux)
            c.push_back (0.5f * (entree.canaux[0][i] + entree.canaux[0][i + 1]));
    ASSERT_TRUE (ecrireAudio (dossier / "aigue.wav", autre));

    const auto lot =
        lancer ({"voix.wav", "aigue.wav", "--auto", "--dossier", "doux", "--json", "bilan.json"});
    ASSERT_EQ (lot.code, 0) << lot.erreurs;
    const auto bilan = lireJson (dossier / "bilan.json");
    std::istringstream lignes (lot.sortie);
    std::set<std::string> propositions;
    const std::vector<std::string> prises {"voix.wav", "aigue.wav"};
    for (size_t k = 0; k < prises.size(); ++k)
    {
        const auto& prise = prises[k];
        SCOPED_TRACE (prise);
        const auto seul = lancer ({prise, "seul.wav", "--auto"});
        ASSERT_EQ (seul.code, 0) << seul.erreurs;
        const auto proposition = seul.sortie.substr (0, seul.sortie.find ('\n'));
        std::string ligne, resume;
        std::getline (lignes, ligne);
        std::getline (lignes, resume);
        EXPECT_EQ (ligne, prise + " : " + proposition);
        propositions.insert (proposition);

        const auto& f = bilan["fichiers"][(int)k];
        EXPECT_EQ (f["auto"]["texte"].toString(), juce::String::fromUTF8 (proposition.c_str()));
        EXPECT_EQ ((double)f["auto"]["valeurs"]["seuil"], (double)f["reglages"]["seuil"]);
        EXPECT_EQ ((double)f["auto"]["valeurs"]["frequence"], (double)f["reglages"]["frequence"]);
        const auto nom = fs::path (prise).stem().string() + "-velouta.wav";
        EXPECT_EQ (lireOctets (dossier / "doux" / nom), lireOctets (dossier / "seul.wav"));
    }
    // The pitched-up take asks for another setting: each file was heard on its own.
    EXPECT_EQ (propositions.size(), 2u);
}

} // namespace

namespace
{
// Interrupted while several files are half written: every temporary file goes, nothing is left
// under an output's name, and the program dies of the signal as the user asked. (SIGTERM: a
// job started in the background of a script has SIGINT ignored, and so does the renderer.)
TEST_F (Rendu, InterrompuPendantUnLotNeLaisseRien)
{
    const auto longue = bruitDeTest (
        1, 8000.0, 10 * 60, 0.1f); // ten minutes each: long enough to be caught halfway
    ASSERT_TRUE (ecrireAudio (dossier / "a.wav", longue));
    ASSERT_TRUE (ecrireAudio (dossier / "b.wav", longue));

    const std::string script =
        "cd " + entreApostrophes (dossier.string()) + " && { " + entreApostrophes (VELOUTA_RENDER) +
        " a.wav b.wav --dossier doux --jobs 2 > /dev/null 2>&1 & }; pid=$!; "
        "for i in $(seq 200); do [ $(ls -A doux 2>/dev/null | grep -c velouta-tmp) -ge 2 ] && "
        "break; sleep 0.05; done; kill -TERM $pid; wait $pid; echo $? > " +
        entreApostrophes ((traces / "code").string());
    std::system (script.c_str());

    EXPECT_EQ (lireOctets (traces / "code"), std::to_string (128 + SIGTERM) + "\n");
    EXPECT_TRUE (contenuDuDossier (dossier / "doux").empty());
}
} // namespace
