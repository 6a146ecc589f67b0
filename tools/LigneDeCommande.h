#pragma once

// The renderer's command line: what the user asked for, checked for sense before any file is
// touched. Errors are French sentences without the final full stop.

#include "Rendu.h"

#include <string>
#include <utility>
#include <vector>

namespace velouta
{

struct Commande
{
    std::vector<std::string> entrees;
    std::string sortie;  // the single form's output
    std::string dossier; // --dossier: every input's output goes there
    // Parameter identifier and value in real units, in command-line order.
    std::vector<std::pair<std::string, float>> valeurs;
    std::string etatEntree;
    std::string etatSortie; // "-" for the standard output
    std::string json;       // "-" for the standard output
    std::string image;      // the single form's picture
    bool images = false;    // with --dossier: a picture beside each output
    bool contourner = false;
    bool automatique = false;
    int bloc = blocParDefaut;
    int travaux = 0;         // files rendered at once; 0 for one per core
    bool silencieux = false; // --quiet: the errors alone reach the streams
    bool aide = false;
    bool version = false;

    bool enLot() const { return !dossier.empty(); }
    // The report or the state takes the standard output, and the lines for a person go to the
    // error stream.
    bool sortieStandardPrise() const { return json == "-" || etatSortie == "-"; }
};

// More files at once than this would gain nothing and outrun the interruption handler's slots.
inline constexpr int travauxMaximum = 64;

struct LigneDeCommande
{
    Commande commande;
    std::string erreur; // empty when the command line is valid
    // A value the parameter will bring back into its range, one sentence each: the run goes on,
    // but the user should know the setting is not the one typed.
    std::vector<std::string> avertissements;
};

LigneDeCommande analyserArguments (const std::vector<std::string>& arguments);

// The ranges and defaults it quotes are the table's. Laid out as help2man reads it (a usage
// line, then each option and its text two spaces apart), since the manual page is made from it.
std::string texteAide (const Table& table = PARAMETRES);

// "velouta-render X.Y.Z", the project's version as the build gives it to the plug-in.
std::string texteVersion();

} // namespace velouta
