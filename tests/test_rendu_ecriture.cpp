// How the renderer puts its files in place: renders racing to one output, links planted where
// its temporary files go, temporary files left by killed runs, and output paths it could not
// write, found before anything is rendered.

#include "../tools/Rendu.h"
#include "AidesRendu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using namespace aidesRendu;

std::vector<std::string> plus (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

std::set<std::string> temporaires (const fs::path& dossier)
{
    std::set<std::string> noms;
    for (const auto& nom : contenuDuDossier (dossier))
        if (nom.find ("velouta-tmp") != std::string::npos)
            noms.insert (nom);
    return noms;
}

// Every path under the folder, so that a file written one level down shows too.
std::set<std::string> arborescence (const fs::path& dossier)
{
    std::set<std::string> chemins;
    for (const auto& entree : fs::recursive_directory_iterator (dossier))
        chemins.insert (fs::relative (entree.path(), dossier).string());
    return chemins;
}

// Eight renders with two different settings started together on one output, six times over:
// every one succeeds and the output is exactly one of the two renders, never a mixture, and
// nothing crashes.
TEST_F (Rendu, RendusSimultanesVersUneMemeSortie)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (2, 48000.0, 2.0)));
    const std::vector<std::string> a {"--range", "0"}, b {"--range", "0", "--output", "-6"};
    ASSERT_EQ (lancer (plus ({"voix.wav", "a.wav"}, a)).code, 0);
    ASSERT_EQ (lancer (plus ({"voix.wav", "b.wav"}, b)).code, 0);
    const auto renduA = lireOctets (dossier / "a.wav");
    const auto renduB = lireOctets (dossier / "b.wav");
    ASSERT_NE (renduA, renduB);

    // Each process waits for the signal file, so that all of them open their output at once.
    const auto t = entreApostrophes (traces.string());
    const auto depart = "while [ ! -e " + t + "/go ]; do :; done; exec " +
                        entreApostrophes (VELOUTA_RENDER) + " voix.wav sortie.wav --range 0";
    const std::string script =
        "cd " + entreApostrophes (dossier.string()) + " && for i in $(seq 6); do rm -f " + t +
        "/go; p=; for k in 1 2 3 4; do (" + depart + " > /dev/null 2>> " + t +
        "/erreurs) & p=\"$p $!\"; (" + depart + " --output -6 > /dev/null 2>> " + t +
        "/erreurs) & p=\"$p $!\"; done; sleep 0.1; touch " + t +
        "/go; for q in $p; do wait $q; echo $? >> " + t + "/codes; done; cp sortie.wav " + t +
        "/resultat$i.wav; done";
    std::system (script.c_str());

    EXPECT_EQ (lireOctets (traces / "codes"),
               []
               {
                   std::string s;
                   for (int i = 0; i < 6 * 8; ++i)
                       s += "0\n";
                   return s;
               }())
        << lireOctets (traces / "erreurs");
    for (int i = 1; i <= 6; ++i)
    {
        const auto resultat = lireOctets (traces / ("resultat" + std::to_string (i) + ".wav"));
        EXPECT_TRUE (resultat == renduA || resultat == renduB) << "essai " << i;
    }
    EXPECT_EQ (contenuDuDossier (dossier),
               (std::set<std::string> {"voix.wav", "a.wav", "b.wav", "sortie.wav"}));
}

// A dangling link planted at each name a temporary file could take, by anyone who may write in
// the folder: the files are still written in the folder itself, and the links' target outside
// is never created.
TEST_F (Rendu, LiensPlantesAuxNomsTemporaires)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (1, 48000.0, 0.3)));
    ASSERT_EQ (lancer ({"voix.wav", "reference.wav", "--range", "0"}).code, 0);
    const auto cible = racine / "ailleurs.wav";
    for (const std::string nom : {"sortie.wav", "etat", "bilan.json"})
        for (const auto& lien :
             {"." + nom + ".velouta-tmp",
              "." + nom + "2.velouta-tmp",
              "." + nom + " (2).velouta-tmp",
              "." + nom + "." + std::to_string (::getpid() + 1) + "-000000000000.velouta-tmp"})
            fs::create_symlink (cible, dossier / lien);
    const auto avant = contenuDuDossier (dossier);

    const auto e = lancer (
        {"voix.wav", "sortie.wav", "--range", "0", "--state-out", "etat", "--json", "bilan.json"});

    ASSERT_EQ (e.code, 0) << e.erreurs;
    EXPECT_FALSE (fs::exists (fs::symlink_status (cible)));
    for (const std::string nom : {"sortie.wav", "etat", "bilan.json"})
        EXPECT_TRUE (fs::is_regular_file (fs::symlink_status (dossier / nom))) << nom;
    EXPECT_TRUE (lireOctets (dossier / "sortie.wav") == lireOctets (dossier / "reference.wav"));
    auto apres = avant;
    apres.insert ({"sortie.wav", "etat", "bilan.json"});
    EXPECT_EQ (contenuDuDossier (dossier), apres);
}

// A run killed outright (SIGKILL, nothing can clean up) leaves its temporary file; the next run
// into that folder removes it, but not the one of a run still writing there.
TEST_F (Rendu, TemporairesDesRunsTuesRetiresParLeSuivant)
{
    const auto longue = bruitDeTest (
        1, 8000.0, 10 * 60, 0.1f); // ten minutes each: still being written when looked at
    ASSERT_TRUE (ecrireAudio (dossier / "a.wav", longue));
    ASSERT_TRUE (ecrireAudio (dossier / "b.wav", longue));
    ASSERT_TRUE (ecrireAudio (dossier / "court.wav", bruitDeTest (1, 8000.0, 0.1)));

    const auto programme = entreApostrophes (VELOUTA_RENDER);
    const auto t = entreApostrophes (traces.string());
    const std::string attendre = "for i in $(seq 200); do [ $(ls -A | grep -c velouta-tmp) -ge ";
    // One run still writing, one killed outright beside it, then a short run into the folder.
    const std::string script = "cd " + entreApostrophes (dossier.string()) + " && { " + programme +
                               " b.wav encours.wav > /dev/null 2>&1 & }; q=$!; " + attendre +
                               "1 ] && break; sleep 0.02; done; { " + programme +
                               " a.wav tue.wav > /dev/null 2>&1 & }; p=$!; " + attendre +
                               "2 ] && break; sleep 0.02; done; kill -KILL $p; wait $p; ls -A > " +
                               t + "/apres-kill; " + programme +
                               " court.wav court-velouta.wav > /dev/null 2>&1; echo $? > " + t +
                               "/code; ls -A > " + t + "/pendant; kill -TERM $q; wait $q";
    std::system (script.c_str());

    const auto lignes = [] (const std::string& texte)
    {
        std::set<std::string> noms;
        std::istringstream flux (texte);
        for (std::string ligne; std::getline (flux, ligne);)
            if (ligne.find ("velouta-tmp") != std::string::npos)
                noms.insert (ligne);
        return noms;
    };
    const auto laisses = lignes (lireOctets (traces / "apres-kill"));
    ASSERT_EQ (laisses.size(), 2u) << lireOctets (traces / "apres-kill");
    EXPECT_TRUE (laisses.begin()->starts_with (".encours.wav.")) << *laisses.begin();
    EXPECT_TRUE (laisses.rbegin()->starts_with (".tue.wav.")) << *laisses.rbegin();
    EXPECT_EQ (lireOctets (traces / "code"), "0\n");
    const auto pendant = lignes (lireOctets (traces / "pendant"));
    ASSERT_EQ (pendant.size(), 1u) << lireOctets (traces / "pendant");
    EXPECT_TRUE (pendant.begin()->starts_with (".encours.wav.")) << *pendant.begin();
    EXPECT_TRUE (temporaires (dossier).empty());
}

// The temporary file removed by someone else while the render writes it: the render fails with
// a message and installs nothing (it used to read back a file that was not there and crash).
TEST_F (Rendu, TemporaireDisparuPendantLeRendu)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (2, 48000.0, 0.5)));
    velouta::Options options;
    options.entree = (dossier / "voix.wav").string();
    options.sortie = (dossier / "sortie.wav").string();
    size_t retires = 0;

    const auto r = velouta::rendre (options,
                                    [&] (double, double)
                                    {
                                        for (const auto& nom : temporaires (dossier))
                                            retires += fs::remove (dossier / nom) ? 1 : 0;
                                    });

    EXPECT_EQ (retires, 1u);
    EXPECT_EQ (r.code, velouta::codeErreurFichier);
    EXPECT_NE (r.erreur.find ("a disparu"), std::string::npos) << r.erreur;
    EXPECT_EQ (contenuDuDossier (dossier), (std::set<std::string> {"voix.wav"}));
}

// Every path the run would write is checked before the first file is rendered: a report, a
// state, a picture or one output of a batch that could not be written stops the run with
// nothing written.
TEST_F (Rendu, CheminsDeSortieVerifiesAvantLeRendu)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (1, 48000.0, 0.2)));
    ASSERT_TRUE (ecrireAudio (dossier / "a.wav", bruitDeTest (1, 48000.0, 0.2)));
    fs::create_directories (dossier / "pris");
    fs::create_directories (dossier / "pris.png");
    fs::create_directories (dossier / "doux" / "voix-velouta.wav");
    fs::create_directories (dossier / "lecture");
    fs::permissions (dossier / "lecture", fs::perms::owner_read | fs::perms::owner_exec);

    std::vector<std::pair<std::vector<std::string>, std::string>> cas {
        {{"voix.wav", "x.wav", "--json", "absent/bilan.json"},
         "« absent/bilan.json » (le bilan JSON) : le dossier « absent » n'existe pas"},
        {{"voix.wav", "x.wav", "--state-out", "pris"}, "« pris » (l'état) : c'est un dossier"},
        {{"voix.wav", "x.wav", "--image", "pris.png"},
         "« pris.png » (l'image de « voix.wav ») : c'est un dossier"},
        {{"a.wav", "voix.wav", "--dossier", "doux"},
         "« doux/voix-velouta.wav » (la sortie de « voix.wav ») : c'est un dossier"},
    };
    // The superuser writes in a read-only folder.
    if (::geteuid() != 0)
        cas.push_back ({{"voix.wav", "x.wav", "--state-out", "lecture/etat"},
                        "« lecture/etat » (l'état) : le dossier « lecture » est en lecture seule"});
    const auto avant = arborescence (dossier);
    for (const auto& [arguments, motif] : cas)
    {
        SCOPED_TRACE (arguments.back());
        const auto e = lancer (arguments);
        EXPECT_EQ (e.code, 1);
        EXPECT_EQ (e.erreurs, "Erreur : impossible d'écrire " + motif + ".\n");
        EXPECT_EQ (e.sortie, "");
        EXPECT_EQ (arborescence (dossier), avant);
    }
    fs::permissions (dossier / "lecture", fs::perms::owner_all);
}

// "-" names the standard output for the state as for the report: the state's bytes go there and
// the summary to the error stream. Both cannot share it.
TEST_F (Rendu, EtatSurLaSortieStandard)
{
    ASSERT_TRUE (ecrireAudio (dossier / "voix.wav", bruitDeTest (1, 48000.0, 0.2)));
    ASSERT_EQ (lancer ({"voix.wav", "a.wav", "--range", "3", "--state-out", "fichier.etat"}).code,
               0);

    const auto e = lancer ({"voix.wav", "b.wav", "--range", "3", "--state-out", "-"});

    ASSERT_EQ (e.code, 0) << e.erreurs;
    EXPECT_TRUE (e.sortie == lireOctets (dossier / "fichier.etat"));
    EXPECT_TRUE (e.erreurs.starts_with ("Velouta : ")) << e.erreurs;
    EXPECT_FALSE (fs::exists (dossier / "-"));

    const auto avant = contenuDuDossier (dossier);
    const auto deux = lancer ({"voix.wav", "c.wav", "--state-out", "-", "--json", "-"});
    EXPECT_EQ (deux.code, 2);
    EXPECT_TRUE (deux.erreurs.starts_with ("Erreur : --json - et --state-out -")) << deux.erreurs;
    EXPECT_EQ (contenuDuDossier (dossier), avant);
}

} // namespace
