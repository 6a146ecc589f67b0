#include "Lot.h"

#include "../editor/Textes.h"
#include "Image.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>

#include <unistd.h>

namespace velouta
{

namespace
{
    namespace fs = std::filesystem;

    // The spelling-independent identity of a path: folders, links and ".." resolved as far as
    // they exist.
    fs::path identite (const std::string& chemin)
    {
        std::error_code ec;
        auto absolu = fs::absolute (chemin, ec);
        auto reel = fs::weakly_canonical (absolu, ec);
        return ec ? absolu.lexically_normal() : reel;
    }

    std::string nomDeSortie (const std::string& entree, const std::string& dossier)
    {
        const fs::path e (entree);
        return (fs::path (dossier) / (e.stem().string() + suffixeSortie + e.extension().string()))
            .string();
    }

    std::string nomDImage (const std::string& sortie)
    {
        return fs::path (sortie).replace_extension (".png").string();
    }

    // Every file the run writes, with the input it belongs to (for the message).
    struct Destination
    {
        std::string chemin;
        std::string quoi;
    };

    std::vector<Destination> destinations (const Commande& c, const std::vector<Travail>& travaux)
    {
        std::vector<Destination> d;
        for (const auto& t : travaux)
        {
            d.push_back ({t.options.sortie, "la sortie de " + guillemets (t.options.entree)});
            if (!t.image.empty())
                d.push_back ({t.image, "l'image de " + guillemets (t.options.entree)});
        }
        if (!c.json.empty() && c.json != "-")
            d.push_back ({c.json, "le bilan JSON"});
        if (!c.etatSortie.empty() && c.etatSortie != "-")
            d.push_back ({c.etatSortie, "l'état"});
        return d;
    }

    // Checked on every file before any is written: a collision found halfway would leave the
    // run half done.
    std::string verifierCollisions (const Commande& c, const std::vector<Travail>& travaux)
    {
        const auto d = destinations (c, travaux);
        for (size_t i = 0; i < d.size(); ++i)
        {
            std::error_code ec;
            for (const auto& entree : c.entrees)
                if (fs::equivalent (entree, d[i].chemin, ec) ||
                    identite (entree) == identite (d[i].chemin))
                    return d[i].quoi + " serait écrite sur l'entrée " + guillemets (entree) +
                           " : choisissez un autre nom";
            for (size_t j = 0; j < i; ++j)
                if (identite (d[i].chemin) == identite (d[j].chemin))
                    return d[i].quoi + " et " + d[j].quoi + " seraient le même fichier " +
                           guillemets (d[i].chemin);
        }
        return {};
    }

    // Why nothing can be created in the folder, or empty.
    std::string raisonDossier (const fs::path& dossier)
    {
        std::error_code ec;
        const auto statut = fs::status (dossier, ec);
        const auto nom = guillemets (dossier.string());
        if (!fs::exists (statut))
            return "le dossier " + nom + " n'existe pas";
        if (!fs::is_directory (statut))
            return nom + " n'est pas un dossier";
        if (::access (dossier.c_str(), W_OK | X_OK) != 0)
            return "le dossier " + nom + " est en lecture seule";
        return {};
    }

    // Why the run could not write the file, or empty. The batch's folder does not exist until
    // the run makes it: until then its nearest existing parent decides.
    std::string raisonEcriture (const Commande& c, const std::string& chemin)
    {
        std::error_code ec;
        if (fs::is_directory (fs::status (chemin, ec)))
            return "c'est un dossier";
        auto dossier = fs::path (chemin).parent_path();
        if (dossier.empty())
            dossier = ".";
        if (c.enLot() && identite (dossier.string()) == identite (c.dossier))
            while (!fs::exists (dossier, ec) && dossier != dossier.root_path())
                dossier = dossier.has_parent_path() ? dossier.parent_path() : fs::path (".");
        return raisonDossier (dossier);
    }

    // Found after a long render, an unwritable report or state would lose the run's work.
    std::string verifierEcritures (const Commande& c, const std::vector<Travail>& travaux)
    {
        for (const auto& d : destinations (c, travaux))
            if (const auto raison = raisonEcriture (c, d.chemin); !raison.empty())
                return "impossible d'écrire " + guillemets (d.chemin) + " (" + d.quoi +
                       ") : " + raison;
        return {};
    }
} // namespace

Plan planifier (const Commande& c, const juce::MemoryBlock& etat)
{
    Plan plan;
    for (const auto& entree : c.entrees)
    {
        Travail t;
        t.options.entree = entree;
        t.options.sortie = c.enLot() ? nomDeSortie (entree, c.dossier) : c.sortie;
        // The framework's copy of an empty block hands memcpy a null pointer.
        if (etat.getSize() > 0)
            t.options.etat = etat;
        t.options.valeurs = c.valeurs;
        t.options.contourner = c.contourner;
        t.options.automatique = c.automatique;
        t.options.bloc = c.bloc;
        if (c.images)
            t.image = c.enLot() ? nomDImage (t.options.sortie) : c.image;
        t.options.releve = !t.image.empty();
        plan.travaux.push_back (std::move (t));
    }
    // The single form has always named its own refusal of an output on its input.
    if (c.enLot() || !c.image.empty() || !c.json.empty() || !c.etatSortie.empty())
        plan.erreur = verifierCollisions (c, plan.travaux);
    if (plan.erreur.empty())
        plan.erreur = verifierEcritures (c, plan.travaux);
    return plan;
}

namespace
{
    // The knobs' texts of the numbers, by row; a choice reads as its text, a switch as its name.
    constexpr std::array<juce::String (*) (double), nbParametres> textesDesNombres {
        texteSeuil, texteFrequence, textePlage, nullptr, nullptr, texteSortie, texteMix};

    constexpr bool chaqueNombreASonTexte()
    {
        for (size_t i = 0; i < nbParametres; ++i)
            if (estNombre (PARAMETRES[i]) != (textesDesNombres[i] != nullptr))
                return false;
        return true;
    }
    static_assert (chaqueNombreASonTexte(), "each number row of PARAMETRES has its text here");

    // Empty for a switch that is off: the line names only what is on.
    juce::String texteDuReglage (const Reglages& r, size_t i)
    {
        const auto& p = PARAMETRES[i];
        const float v = valeur (r, i);
        if (p.texte == TexteValeur::choix)
            return p.choix[v == 0.0f ? 0 : 1];
        if (p.texte == TexteValeur::interrupteur)
            return v > 0.5f ? juce::String (p.nom) : juce::String();
        return juce::String (p.nom) + " " + textesDesNombres[i](v);
    }
} // namespace

std::string texteReglages (const Reglages& r)
{
    juce::String texte;
    for (size_t i = 0; i < nbParametres; ++i)
    {
        const auto morceau = texteDuReglage (r, i);
        if (morceau.isEmpty())
            continue;
        // Appended rather than added to a literal: a literal on the left of + is read as ASCII,
        // and the separator is not.
        if (texte.isNotEmpty())
            texte << " · ";
        texte << morceau;
    }
    return texte.toStdString();
}

Bilan rendreTravail (const Travail& t, const Progression& progression)
{
    Bilan b;
    b.resultat = rendre (t.options, progression);
    if (b.resultat.code != 0 || t.image.empty())
        return b;
    Legende legende;
    legende.seuil = b.resultat.reglages.seuil;
    legende.reglages = texteReglages (b.resultat.reglages);
    legende.resume = resume (b.resultat, t.options.sortie);
    std::string raison;
    if (!ecrireImage (dessinerImage (b.resultat.releve, legende),
                      juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (
                          juce::String::fromUTF8 (t.image.c_str()))),
                      raison))
        b.erreurImage = raison;
    b.resultat.releve = {}; // an hour of steps is not worth keeping once drawn
    return b;
}

std::vector<Bilan> executer (const Plan& plan, int travaux, const ProgressionLot& progression)
{
    const size_t n = plan.travaux.size();
    std::vector<Bilan> bilans (n);
    // Each file's part done, written by its worker and averaged here: the lengths are only known
    // once each file is open.
    auto parts = std::make_unique<std::atomic<double>[]> (n);
    std::atomic<size_t> termines {0};

    const int nbFils =
        std::clamp (travaux > 0 ? travaux : juce::SystemStats::getNumCpus(), 1, travauxMaximum);
    {
        juce::ThreadPool pool (std::min (nbFils, (int)std::max<size_t> (n, 1)));
        for (size_t k = 0; k < n; ++k)
            pool.addJob (
                [&, k]
                {
                    bilans[k] = rendreTravail (plan.travaux[k],
                                               [&, k] (double f, double t)
                                               { parts[k].store (t > 0.0 ? f / t : 1.0); });
                    parts[k].store (1.0);
                    termines.fetch_add (1);
                });

        // A processor made on a worker is destroyed with the message thread held: keep it
        // turning.
        auto* mm = juce::MessageManager::getInstance();
        while (termines.load() < n)
        {
            mm->runDispatchLoopUntil (100);
            if (progression)
            {
                double somme = 0.0;
                for (size_t k = 0; k < n; ++k)
                    somme += parts[k].load();
                progression (somme / (double)n);
            }
        }
    }
    return bilans;
}

} // namespace velouta
