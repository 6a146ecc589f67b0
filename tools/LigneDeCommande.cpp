#include "LigneDeCommande.h"

#include "../processor/Prereglages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

namespace velouta
{

namespace
{
    namespace fs = std::filesystem;

    // Accepts a decimal point or a French decimal comma, and nothing around the number.
    std::optional<double> lireNombre (std::string texte)
    {
        // from_chars reads only a decimal point, whatever the locale: "1,5" becomes "1.5". With
        // two separators, "1,234.5" becomes "1.234.5" and is refused below, because reading stops
        // at the second point.
        std::replace (texte.begin(), texte.end(), ',', '.');
        // from_chars refuses a leading plus sign, so one is dropped. "+-3" keeps its plus and is
        // therefore refused instead of being read as -3.
        if (texte.size() > 1 && texte[0] == '+' && texte[1] != '-')
            texte.erase (0, 1);
        double valeur = 0.0;
        const char* fin = texte.data() + texte.size();
        const auto [arret, erreur] = std::from_chars (texte.data(), fin, valeur);
        // The whole text must be consumed: "3dB" stops at the "d" and fails, and empty text is an
        // error of from_chars itself. "inf" and "nan" do parse, hence the finiteness test.
        if (erreur != std::errc() || arret != fin || !std::isfinite (valeur))
            return std::nullopt;
        return valeur;
    }

    // Both bounds are included. Unlike lireNombre, this drops no plus sign, so "+4" is refused, as
    // are "4.0" and a number too large for an int.
    std::optional<int> lireEntier (const std::string& texte, int minimum, int maximum)
    {
        int valeur = 0;
        const char* fin = texte.data() + texte.size();
        const auto [arret, erreur] = std::from_chars (texte.data(), fin, valeur);
        if (erreur != std::errc() || arret != fin || valeur < minimum || valeur > maximum)
            return std::nullopt;
        return valeur;
    }

    // A figure of the table as the help writes it: no decimals when whole, a comma otherwise,
    // and a plus sign on the positive values of a signed parameter.
    std::string nombre (float v, const Parametre& p)
    {
        // -20 is written "-20" and 2.5 "2,5". The whole-number branch goes through an integer to
        // avoid the six decimals to_string gives a float.
        std::string texte;
        if (v == std::trunc (v))
            texte = std::to_string ((long long)v);
        else
        {
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // float, so 0.1f gives "0.1" and not a long tail. It adds no terminating null, hence
            // the assignment up to fin.
            std::array<char, 32> tampon {};
            const auto fin = std::to_chars (tampon.data(), tampon.data() + tampon.size(), v).ptr;
            texte.assign (tampon.data(), fin);
            std::replace (texte.begin(), texte.end(), '.', ',');
        }
        // Zero gets no plus sign, and negative values already carry their minus.
        return p.texte == TexteValeur::signeUneDecimale && v > 0.0f ? "+" + texte : texte;
    }

    // The same figure written to be read rather than typed: with the typographic minus
    // (U+2212) of the plug-in's own texts.
    std::string chiffre (float v, const Parametre& p)
    {
        auto texte = nombre (v, p);
        if (texte.starts_with ('-'))
            texte.replace (0, 1, "−");
        return texte;
    }

    std::string avecUnite (const std::string& texte, const Parametre& p)
    {
        return *p.unite != '\0' ? texte + " " + p.unite : texte;
    }

    // The parameter clamps what lies outside its range, as it would a host's automation; the
    // user is told which value the render takes instead.
    std::string
    horsPlage (const Parametre& p, const std::string& nom, const std::string& v, double x)
    {
        if (x >= p.min && x <= p.max)
            return {};
        return nom + " " + v + " est hors de sa plage (" + chiffre (p.min, p) + " à " +
               avecUnite (chiffre (p.max, p), p) +
               ") : " + avecUnite (chiffre (x < p.min ? p.min : p.max, p), p) + " est utilisé";
    }

    // Beyond the range, the parameter clamps; this only keeps the value finite as a float.
    std::string reglage (Commande& c,
                         std::vector<std::string>& avertissements,
                         const Parametre& p,
                         const std::string& nom,
                         const std::string& v)
    {
        const auto nombreLu = lireNombre (v);
        if (!nombreLu.has_value())
            return guillemets (v) + " n'est pas un nombre (option " + nom + ")";
        if (auto avertissement = horsPlage (p, nom, v, *nombreLu); !avertissement.empty())
            avertissements.push_back (std::move (avertissement));
        c.valeurs.emplace_back (p.id, (float)std::clamp (*nombreLu, -1.0e9, 1.0e9));
        return {};
    }

    // The lambda takes an unsigned char because passing tolower a negative value, as a byte above
    // 127 can be in a plain char, is undefined. The work is done byte by byte, so a multi-byte
    // UTF-8 letter is not converted as a letter.
    std::string minuscules (std::string texte)
    {
        std::transform (texte.begin(),
                        texte.end(),
                        texte.begin(),
                        [] (unsigned char c) { return (char)std::tolower (c); });
        return texte;
    }

    // A setting's option is its host name in lower case: "--threshold" for "Threshold".
    std::string optionDe (const Parametre& p)
    {
        return "--" + minuscules (p.nom);
    }

    std::string choisir (Commande& c, const Parametre& p, const std::string& v)
    {
        const std::array<std::string, 2> mots {motDuChoix (p, 0), motDuChoix (p, 1)};
        const auto trouve = std::find (mots.begin(), mots.end(), v);
        if (trouve == mots.end())
            return minuscules (p.nom) + " " + guillemets (v) + " inconnu : choisissez " + mots[0] +
                   " ou " + mots[1];
        c.valeurs.emplace_back (p.id, (float)(trouve - mots.begin()));
        return {};
    }

    // A number takes its value, a choice one of its words, a switch is turned on by its option.
    std::string regler (Commande& c,
                        std::vector<std::string>& avertissements,
                        const Parametre& p,
                        const std::string& nom,
                        const std::string& v)
    {
        if (p.texte == TexteValeur::choix)
            return choisir (c, p, v);
        if (p.texte == TexteValeur::interrupteur)
        {
            c.valeurs.emplace_back (p.id, 1.0f);
            return {};
        }
        return reglage (c, avertissements, p, nom, v);
    }

    // Shared by --block and --jobs. The lower bound is 1, so 0 is refused, and cible keeps its
    // earlier value when the text is invalid.
    std::string entier (int& cible, const char* quoi, const std::string& v, int maximum)
    {
        const auto n = lireEntier (v, 1, maximum);
        if (!n.has_value())
            return std::string (quoi) + " " + guillemets (v) + " invalide : entier de 1 à " +
                   std::to_string (maximum) + " attendu";
        cible = *n;
        return {};
    }

    std::string idsDesPrereglages()
    {
        std::string ids;
        for (const auto& p : PREREGLAGES)
            (ids += ids.empty() ? "" : ", ") += p.id;
        return ids;
    }

    // The preset's seven values take their place among the settings given, as if typed there:
    // an option after it changes one of them, one before it is replaced.
    std::string prereglage (Commande& c, const std::string&, const std::string& v)
    {
        const auto k = indicePrereglage (v);
        if (!k.has_value())
            return "préréglage " + guillemets (v) + " inconnu : choisissez parmi " +
                   idsDesPrereglages();
        for (std::size_t i = 0; i < nbParametres; ++i)
            c.valeurs.emplace_back (PARAMETRES[i].id, PREREGLAGES[*k].valeurs[i]);
        return {};
    }

    // Tells lireOption whether to take a value before it runs the option's action.
    enum class Sorte
    {
        drapeau,
        valeur,
        valeurHorsLot // a value with one input, a flag with --dossier
    };

    // Applies the option; an error text, or empty.
    using Action = std::string (*) (Commande&, const std::string& nom, const std::string& valeur);

    // The name includes its dashes and is compared whole, so abbreviations are not recognised.
    struct DescriptionOption
    {
        const char* nom;
        Sorte sorte;
        Action appliquer;
    };

    // The field is assigned, so the last of several values wins, whereas repeated settings
    // accumulate in valeurs.
    template <auto champ> std::string texte (Commande& c, const std::string&, const std::string& v)
    {
        c.*champ = v;
        return {};
    }

    // No option lowers a flag again, so repeating one changes nothing.
    template <auto champ> std::string lever (Commande& c, const std::string&, const std::string&)
    {
        c.*champ = true;
        return {};
    }

    // images says that pictures are wanted, image where the single one goes. With --dossier,
    // lireOption passes an empty v, so only the flag carries meaning.
    std::string image (Commande& c, const std::string&, const std::string& v)
    {
        c.image = v;
        c.images = true;
        return {};
    }

    // The options other than the settings', which the table names.
    const std::array<DescriptionOption, 11> descriptions {{
        {"--preset", Sorte::valeur, prereglage},
        {"--bypass", Sorte::drapeau, lever<&Commande::contourner>},
        {"--quiet", Sorte::drapeau, lever<&Commande::silencieux>},
        {"--auto", Sorte::drapeau, lever<&Commande::automatique>},
        {"--block",
         Sorte::valeur,
         [] (Commande& c, const std::string&, const std::string& v)
         { return entier (c.bloc, "taille de bloc", v, blocMaximum); }},
        {"--jobs",
         Sorte::valeur,
         [] (Commande& c, const std::string&, const std::string& v)
         { return entier (c.travaux, "nombre de travaux", v, travauxMaximum); }},
        {"--state-in", Sorte::valeur, texte<&Commande::etatEntree>},
        {"--state-out", Sorte::valeur, texte<&Commande::etatSortie>},
        {"--json", Sorte::valeur, texte<&Commande::json>},
        {"--image", Sorte::valeurHorsLot, image},
        {"--dossier", Sorte::valeur, texte<&Commande::dossier>},
    }};

    // An option found by its name: a setting's row, or another option's action.
    struct Option
    {
        Sorte sorte;
        std::size_t ligne = nbParametres;
        Action appliquer = nullptr;
    };

    std::optional<Option> trouverOption (const std::string& nom)
    {
        for (std::size_t i = 0; i < nbParametres; ++i)
            if (nom == optionDe (PARAMETRES[i]))
                return Option {PARAMETRES[i].texte == TexteValeur::interrupteur ? Sorte::drapeau
                                                                                : Sorte::valeur,
                               i};
        for (const auto& d : descriptions)
            if (nom == d.nom)
                return Option {d.sorte, nbParametres, d.appliquer};
        return std::nullopt;
    }

    // The equals sign in the prefix keeps a longer name such as "--dossiers" from matching.
    bool estDossier (const std::string& argument)
    {
        return argument == "--dossier" || argument.starts_with ("--dossier=");
    }

    // Whether the run writes into a folder decides what some options take, wherever it is given.
    bool formeEnLot (const std::vector<std::string>& arguments)
    {
        // After "--" everything is a file name, even "--dossier", so the search stops there.
        // Without a "--", find returns the end and the whole list is searched.
        const auto fin = std::find (arguments.begin(), arguments.end(), "--");
        return std::any_of (arguments.begin(), fin, estDossier);
    }

    // Keeps the dot and gives an empty string when there is no extension: "vue.PNG" gives ".png".
    // A file named just ".png" has none, by the rules of std::filesystem.
    std::string extensionMinuscule (const std::string& chemin)
    {
        auto e = fs::path (chemin).extension().string();
        std::transform (
            e.begin(), e.end(), e.begin(), [] (unsigned char c) { return (char)std::tolower (c); });
        return e;
    }

    // What the options cannot say one at a time: the files, and the options that exclude each
    // other.
    std::string verifier (Commande& c, const std::vector<std::string>& fichiers)
    {
        // The Auto sets all seven values itself: a value given beside it would be silently lost.
        if (c.automatique && (!c.valeurs.empty() || !c.etatEntree.empty()))
            return "--auto règle lui-même les paramètres : retirez les options de réglage";
        if (c.json == "-" && c.etatSortie == "-")
            return "--json - et --state-out - ne peuvent pas partager la sortie standard : "
                   "donnez un fichier à l'un des deux";

        if (c.enLot())
        {
            if (fichiers.empty())
                return "il manque les fichiers d'entrée";
            c.entrees = fichiers;
            if (c.automatique && !c.etatSortie.empty() && fichiers.size() > 1)
                return "--state-out garde un seul réglage et --auto en propose un par fichier : "
                       "rendez ces fichiers un par un";
            return {};
        }

        if (fichiers.empty())
            return "il manque les fichiers d'entrée et de sortie";
        if (fichiers.size() == 1)
            return "il manque le fichier de sortie";
        if (fichiers.size() > 2)
            return "argument en trop : " + guillemets (fichiers[2]);
        c.entrees = {fichiers[0]};
        c.sortie = fichiers[1];
        if (formatDeSortie (c.sortie) == nullptr)
        {
            const auto extension = fs::path (c.sortie).extension().string();
            return (extension.empty() ? std::string ("le fichier de sortie n'a pas d'extension")
                                      : "extension de sortie " + guillemets (extension) +
                                            " non prise en charge") +
                   " : utilisez .wav, .aif, .aiff ou .flac";
        }
        if (c.images && extensionMinuscule (c.image) != ".png")
            return "l'image " + guillemets (c.image) + " doit être un fichier .png";
        return {};
    }
} // namespace

namespace
{
    // One option and its value, from arguments[i] on; i ends on the last argument it took.
    std::string lireOption (LigneDeCommande& ligne,
                            const std::vector<std::string>& arguments,
                            size_t& i,
                            bool enLot)
    {
        auto& c = ligne.commande;
        const auto& argument = arguments[i];
        // Both "--range 3" and "--range=3". A plain string and a flag rather than std::optional:
        // GCC 12 reports a false maybe-uninitialized on the optional's destructor in sanitized
        // builds.
        std::string nom = argument;
        std::string valeur;
        bool aUneValeur = false;
        if (const auto egal = argument.find ('=');
            argument.starts_with ("--") && egal != std::string::npos)
        {
            nom = argument.substr (0, egal);
            valeur = argument.substr (egal + 1);
            aUneValeur = true;
        }

        const auto option = trouverOption (nom);
        if (!option.has_value())
            return "option inconnue " + guillemets (argument);

        const bool imageEnLot = enLot && option->sorte == Sorte::valeurHorsLot;
        const bool drapeau = option->sorte == Sorte::drapeau || imageEnLot;
        if (drapeau && aUneValeur)
            return "l'option " + guillemets (nom) + " ne prend pas de valeur" +
                   (imageEnLot ? " avec --dossier : chaque image est écrite à côté de sa sortie"
                               : "");
        if (!drapeau && !aUneValeur)
        {
            // A following option is not a value; a negative number is.
            if (i + 1 >= arguments.size() || arguments[i + 1].starts_with ("--"))
                return "il manque une valeur après " + guillemets (nom);
            valeur = arguments[++i];
        }
        return option->appliquer != nullptr
                   ? option->appliquer (c, nom, valeur)
                   : regler (c, ligne.avertissements, PARAMETRES[option->ligne], nom, valeur);
    }
} // namespace

LigneDeCommande analyserArguments (const std::vector<std::string>& arguments)
{
    LigneDeCommande ligne;
    auto& c = ligne.commande;
    const bool enLot = formeEnLot (arguments);
    std::vector<std::string> fichiers;
    bool finDesOptions = false;
    for (size_t i = 0; i < arguments.size() && ligne.erreur.empty(); ++i)
    {
        const auto& argument = arguments[i];
        if (finDesOptions || argument.size() < 2 || argument[0] != '-')
            fichiers.push_back (argument);
        else if (argument == "--")
            finDesOptions = true;
        else if (argument == "-h" || argument == "--help")
        {
            c.aide = true;
            return ligne;
        }
        else if (argument == "--version")
        {
            c.version = true;
            return ligne;
        }
        else
            ligne.erreur = lireOption (ligne, arguments, i, enLot);
    }
    if (ligne.erreur.empty())
        ligne.erreur = verifier (c, fichiers);
    return ligne;
}

namespace
{
    // What each setting does, by row: a number's or a switch's role, a choice's effect per
    // choice.
    struct Role
    {
        const char* quoi;
        std::array<const char*, 2> effets;
    };

    constexpr std::array<Role, nbParametres> roles {{
        {"seuil", {}},
        {"fréquence", {}},
        {"réduction maximale", {}},
        {nullptr, {"n'atténue que les aigus", "toute la voix"}},
        {"fait entendre seule la bande aiguë au-dessus de la\n"
         "fréquence, pour la régler à l'oreille",
         {}},
        {"gain de sortie", {}},
        {"part du signal traité", {}},
    }};

    constexpr bool chaqueReglageASonRole()
    {
        for (std::size_t i = 0; i < nbParametres; ++i)
        {
            const bool choix = PARAMETRES[i].texte == TexteValeur::choix;
            if ((roles[i].quoi != nullptr) == choix || (roles[i].effets[0] != nullptr) != choix)
                return false;
        }
        return true;
    }
    static_assert (chaqueReglageASonRole(), "each row of PARAMETRES has its role in the help");

    // Where every option's text starts: two spaces past the longest option and its value, the
    // gap by which help2man tells an option from its text.
    constexpr std::size_t colonne = 23;

    // An option and what it takes, then its text, whose further lines start in the same column.
    std::string option (const std::string& nom, const std::string& texte)
    {
        auto lignes = "  " + nom;
        lignes.resize (std::max (lignes.size() + 2, colonne), ' ');
        for (const char c : texte)
        {
            lignes += c;
            if (c == '\n')
                lignes.append (colonne, ' ');
        }
        return lignes + "\n";
    }

    // One setting's lines: a number's range and default, a choice's words and their effects.
    std::string ligneReglage (const Parametre& p, const Role& role)
    {
        const auto nom = optionDe (p);
        if (p.texte == TexteValeur::interrupteur)
            return option (nom, role.quoi);
        if (p.texte == TexteValeur::choix)
        {
            const auto mot0 = motDuChoix (p, 0), mot1 = motDuChoix (p, 1);
            return option (nom + " " + mot0 + "|" + mot1,
                           mot0 + " : " + role.effets[0] + " ; " + mot1 + " : " + role.effets[1] +
                               "\n(défaut " + motDuChoix (p, static_cast<std::size_t> (p.defaut)) +
                               ")");
        }
        return option (nom + " " + p.unite,
                       std::string (role.quoi) + ", de " + nombre (p.min, p) + " à " +
                           nombre (p.max, p) + " (défaut " + nombre (p.defaut, p) + ")");
    }

    std::string lignesDesReglages (const Table& t)
    {
        std::string lignes;
        for (std::size_t i = 0; i < nbParametres; ++i)
            lignes += ligneReglage (t[i], roles[i]);
        return lignes;
    }

    std::string lignesDesPrereglages()
    {
        std::string lignes;
        for (const auto& p : PREREGLAGES)
            lignes += option (p.id, p.nom);
        return lignes;
    }
} // namespace

std::string texteAide (const Table& t)
{
    // help2man finds the forms of the command by these English words alone.
    return "Usage: velouta-render ENTRÉE SORTIE [options]\n"
           "  or:  velouta-render ENTRÉE... --dossier DOSSIER [options]\n"
           "\n"
           "Passe un fichier audio mono ou stéréo (WAV, AIFF ou FLAC) dans le dé-esseur Velouta "
           "et\n"
           "écrit le résultat dans SORTIE, au format de son extension (.wav, .aif, .aiff, .flac),\n"
           "en 24 bits, à la fréquence d'échantillonnage et avec les canaux de l'entrée.\n"
           "La sortie a la durée de l'entrée et lui reste alignée : l'anticipation de 1,5 ms est\n"
           "compensée. L'entrée n'est jamais écrasée. Un FLAC endommagé est refusé ; un WAV ou un\n"
           "AIFF plus court que ne l'annonce son en-tête est rendu pour ce qu'il contient.\n"
           "\n"
           "Avec --dossier, chaque ENTRÉE est rendue dans DOSSIER (créé au besoin) sous son nom\n"
           "suivi de « -velouta » et avec son extension ; les fichiers sont rendus en parallèle.\n"
           "Un fichier en échec est signalé et les autres sont rendus quand même.\n"
           "\n"
           "Les réglages sont en unités réelles. Une valeur hors de la plage de son réglage y est\n"
           "ramenée, comme par une automation, et un avertissement le signale.\n"
           "\n"
           "Réglages :\n" +
           lignesDesReglages (t) +
           option ("--state-in FICHIER",
                   "part d'un état enregistré (le bloc qu'un hôte garde) ; les\n"
                   "options de réglage s'appliquent ensuite, dans leur ordre") +
           option ("--preset ID",
                   "part d'un préréglage (ci-dessous) ; les options de réglage\n"
                   "données après lui s'appliquent ensuite") +
           option ("--auto",
                   "règle les sept paramètres comme le bouton Auto, d'après\n"
                   "les six premières secondes sonores de chaque fichier\n"
                   "(seul, sans autre option de réglage)") +
           "\n"
           "Préréglages :\n" +
           lignesDesPrereglages() +
           "\n"
           "Autres options :\n" +
           option ("--bypass", "contourne le traitement (la sortie reste alignée)") +
           option ("--state-out FICHIER",
                   "écrit l'état des réglages utilisés, à redonner à un hôte\n"
                   "ou à --state-in (« - » : sortie standard)") +
           option ("--json FICHIER",
                   "écrit le bilan de chaque fichier en JSON\n"
                   "(« - » : sortie standard)") +
           option ("--image FICHIER.png",
                   "dessine les niveaux, la sibilance et la réduction au fil\n"
                   "du fichier ; avec --dossier, --image seul place une image\n"
                   "à côté de chaque sortie") +
           option ("--jobs N",
                   "fichiers rendus à la fois avec --dossier, de 1 à " +
                       std::to_string (travauxMaximum) + "\n(défaut : un par cœur)") +
           option ("--block N",
                   "taille des blocs de traitement, de 1 à " + std::to_string (blocMaximum) +
                       "\n(défaut " + std::to_string (blocParDefaut) + ")") +
           option ("--quiet",
                   "n'affiche que les erreurs : ni progression, ni résumé,\n"
                   "ni avertissement (--json - et --state-out - écrivent\n"
                   "toujours sur la sortie standard)") +
           option ("-h, --help", "affiche cette aide") +
           option ("--version", "affiche la version") +
           "\n"
           "Les nombres acceptent la virgule ou le point décimal ; « --range=3 » vaut « --range 3 "
           "».\n"
           "Codes de retour : 0 succès, 1 erreur de fichier (avec --dossier : au moins un fichier\n"
           "en échec), 2 erreur d'utilisation.\n";
}

std::string texteVersion()
{
    return std::string ("velouta-render ") + JucePlugin_VersionString + "\n";
}

} // namespace velouta
