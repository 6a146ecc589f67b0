// velouta-render: runs audio files through Velouta with no host. See `velouta-render --help`.

#include "../processor/EtatSur.h"
#include "../processor/PluginProcessor.h"
#include "LigneDeCommande.h"
#include "Lot.h"
#include "Rapport.h"
#include "Temporaire.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace velouta;

// Only worth drawing for a person watching a terminal, and for a single file only when long.
class BarreDeProgression
{
public:
    explicit BarreDeProgression (bool voulue)
        : terminal (voulue && ::isatty (2) != 0)
    {
    }

    void dessiner (double part)
    {
        if (!terminal)
            return;
        const int pourcent = (int)(100.0 * part);
        if (pourcent == dernier)
            return;
        dernier = pourcent;
        const int plein = pourcent * largeur / 100;
        std::cerr << "\r[" << std::string ((size_t)plein, '#')
                  << std::string ((size_t)(largeur - plein), '.') << "] " << pourcent << " %"
                  << std::flush;
    }

    void operator() (double fait, double total)
    {
        if (total > dureeMinimale)
            dessiner (fait / total);
    }

    void effacer()
    {
        if (dernier >= 0)
            std::cerr << '\r' << std::string ((size_t)largeur + 10, ' ') << '\r' << std::flush;
    }

private:
    static constexpr double dureeMinimale = 30.0;
    static constexpr int largeur = 40;
    const bool terminal;
    int dernier = -1;
};

// Where the lines other than errors go: the summaries to the standard output unless the report
// or the state takes it, the warnings to the error stream, and both nowhere with --quiet.
struct Flux
{
    std::ostream& humain;
    std::ostream& avertissements;
};

Flux fluxPour (const Commande& c)
{
    // A stream without a buffer writes nothing.
    static std::ostream rien (nullptr);
    if (c.silencieux)
        return {rien, rien};
    return {c.sortieStandardPrise() ? std::cerr : std::cout, std::cerr};
}

struct Echec
{
    int code = 0;
    std::string texte;
};

juce::File fichierDe (const std::string& chemin)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (
        juce::String::fromUTF8 (chemin.c_str()));
}

// A real state is a few hundred bytes: anything beyond this is not one, and is not read.
constexpr juce::int64 tailleMaximaleEtat = velouta::etat::tailleFichierMaximale;

// The saved state named by --state-in, refused before anything is rendered when the plug-in
// would not adopt it.
Echec lireEtat (const std::string& chemin, juce::MemoryBlock& etat)
{
    if (chemin.empty())
        return {};
    const auto fichier = fichierDe (chemin);
    if (!fichier.existsAsFile())
        return {codeErreurFichier, "fichier d'état introuvable : " + guillemets (chemin)};
    // A pipe would block and a device never ends.
    std::error_code ec;
    if (!fs::is_regular_file (fs::status (chemin, ec)))
        return {codeErreurFichier,
                "l'état " + guillemets (chemin) + " n'est pas un fichier ordinaire"};
    const auto tropGros =
        Echec {codeErreurFichier,
               guillemets (chemin) + " dépasse " + std::to_string (tailleMaximaleEtat >> 20) +
                   " Mio : ce n'est pas un état de Velouta"};
    if (fichier.getSize() > tailleMaximaleEtat)
        return tropGros;
    juce::FileInputStream flux (fichier);
    if (!flux.openedOk())
        return {codeErreurFichier, "impossible de lire l'état " + guillemets (chemin)};
    // Bounded again as it is read: the file may have grown since.
    flux.readIntoMemoryBlock (etat, (ssize_t)tailleMaximaleEtat + 1);
    if ((juce::int64)etat.getSize() > tailleMaximaleEtat)
        return tropGros;
    if (juce::String raison;
        VeloutaProcessor::lireEtat (etat.getData(), (int)etat.getSize(), raison) == nullptr)
        return {codeErreurFichier,
                guillemets (chemin) + " n'est pas un état de Velouta que le plug-in adopterait (" +
                    raison.toStdString() +
                    ") : un bloc d'état enregistré par le plug-in ou par --state-out est attendu"};
    return {};
}

bool echoue (const Bilan& b)
{
    return b.resultat.code != 0 || !b.erreurImage.empty();
}

// What a person reads: per file its Auto proposal and summary, or its failure.
void raconter (const Commande& c,
               const Plan& plan,
               const std::vector<Bilan>& bilans,
               const Flux& flux)
{
    for (size_t k = 0; k < bilans.size(); ++k)
    {
        const auto& t = plan.travaux[k];
        const auto& r = bilans[k].resultat;
        const std::string nom = c.enLot() ? t.options.entree + " : " : "";
        // A failed Auto is reported as its status line says it, already a sentence.
        if (c.automatique && !r.texteAuto.empty() && r.erreur == r.texteAuto)
        {
            std::cerr << nom << r.texteAuto << '\n';
            continue;
        }
        if (!r.texteAuto.empty())
            flux.humain << nom << r.texteAuto << '\n';
        if (r.code != 0)
        {
            std::cerr << "Erreur : " << r.erreur << ".\n";
            continue;
        }
        if (!r.avertissement.empty())
            flux.avertissements << "Attention : " << r.avertissement << ".\n";
        flux.humain << resume (r, t.options.sortie) << '\n';
        if (!bilans[k].erreurImage.empty())
            std::cerr << "Erreur : image " << guillemets (t.image)
                      << " non écrite : " << bilans[k].erreurImage << ".\n";
    }
}

// The state's bytes, into a file or onto the standard output ("-").
Echec ecrireEtat (const std::string& chemin, const juce::MemoryBlock& etat)
{
    std::string raison;
    if (chemin == "-")
    {
        std::cout.write (static_cast<const char*> (etat.getData()),
                         (std::streamsize)etat.getSize());
        std::cout.flush();
        if (!std::cout)
            return {codeErreurFichier, "impossible d'écrire l'état sur la sortie standard"};
    }
    else if (!ecrireEnEntier (fichierDe (chemin), etat.getData(), etat.getSize(), raison))
        return {codeErreurFichier,
                "impossible d'écrire l'état " + guillemets (chemin) + " : " + raison};
    return {};
}

// The report and the state, once the files are done. The state is the settings of the first
// file rendered: without --auto every file shares them.
Echec ecrireBilans (const Commande& c, const Plan& plan, const std::vector<Bilan>& bilans)
{
    std::string raison;
    if (!c.json.empty())
    {
        const auto json = juce::JSON::toString (rapport (plan, bilans)).toStdString() + "\n";
        if (c.json == "-")
            std::cout << json << std::flush;
        else if (!ecrireEnEntier (fichierDe (c.json), json.data(), json.size(), raison))
            return {codeErreurFichier,
                    "impossible d'écrire le bilan " + guillemets (c.json) + " : " + raison};
    }
    if (!c.etatSortie.empty())
        for (const auto& b : bilans)
            if (b.resultat.code == 0)
                return ecrireEtat (c.etatSortie, b.resultat.etat);
    return {};
}

std::vector<Bilan> rendreTout (const Commande& c, const Plan& plan)
{
    BarreDeProgression barre (!c.silencieux);
    std::vector<Bilan> bilans;
    if (c.enLot())
        bilans = executer (plan, c.travaux, [&barre] (double part) { barre.dessiner (part); });
    else
        bilans.push_back (rendreTravail (plan.travaux.front(), std::ref (barre)));
    barre.effacer();
    return bilans;
}

int lancer (const Commande& c)
{
    auto erreur = [] (const Echec& e)
    {
        std::cerr << "Erreur : " << e.texte << ".\n";
        return e.code;
    };

    juce::MemoryBlock etat;
    if (const auto e = lireEtat (c.etatEntree, etat); e.code != 0)
        return erreur (e);
    const auto plan = planifier (c, etat);
    if (!plan.erreur.empty())
        return erreur ({codeErreurFichier, plan.erreur});
    std::error_code ec;
    if (c.enLot() && !fs::is_directory (c.dossier) && !fs::create_directories (c.dossier, ec))
        return erreur (
            {codeErreurFichier,
             "impossible de créer le dossier " + guillemets (c.dossier) + " : " + ec.message()});

    const auto bilans = rendreTout (c, plan);
    raconter (c, plan, bilans, fluxPour (c));
    if (const auto e = ecrireBilans (c, plan, bilans); e.code != 0)
        return erreur (e);

    const auto echecs = std::count_if (bilans.begin(), bilans.end(), echoue);
    if (echecs == 0)
        return 0;
    if (!c.enLot())
        return bilans.front().resultat.code != 0 ? bilans.front().resultat.code : codeErreurFichier;
    // In a run of several files, any file's failure is a file error, whatever it was.
    std::cerr << "Velouta : " << (long)bilans.size() - echecs << " fichier(s) sur " << bilans.size()
              << " rendu(s), " << echecs << " en échec.\n";
    return codeErreurFichier;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto ligne = analyserArguments (arguments);
    if (!ligne.erreur.empty())
    {
        std::cerr << "Erreur : " << ligne.erreur << ".\n"
                  << "Pour l'aide : velouta-render --help\n";
        return codeErreurUsage;
    }
    if (ligne.commande.aide || ligne.commande.version)
    {
        std::cout << (ligne.commande.aide ? texteAide() : texteVersion());
        return 0;
    }
    for (const auto& avertissement : ligne.avertissements)
        fluxPour (ligne.commande).avertissements << "Attention : " << avertissement << ".\n";

    // The processor's parameter tree runs a timer, which needs the message system.
    juce::ScopedJuceInitialiser_GUI juce;
    return lancer (ligne.commande);
}
