#include "LigneDeCommande.h"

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
        std::replace (texte.begin(), texte.end(), ',', '.');
        if (texte.size() > 1 && texte[0] == '+' && texte[1] != '-')
            texte.erase (0, 1);
        double valeur = 0.0;
        const char* fin = texte.data() + texte.size();
        const auto [arret, erreur] = std::from_chars (texte.data(), fin, valeur);
        if (erreur != std::errc() || arret != fin || !std::isfinite (valeur))
            return std::nullopt;
        return valeur;
    }

    std::optional<int> lireEntier (const std::string& texte, int minimum, int maximum)
    {
        int valeur = 0;
        const char* fin = texte.data() + texte.size();
        const auto [arret, erreur] = std::from_chars (texte.data(), fin, valeur);
        if (erreur != std::errc() || arret != fin || valeur < minimum || valeur > maximum)
            return std::nullopt;
        return valeur;
    }

    // Out-of-range values are the parameter's to clamp; this only keeps them finite as floats.
    std::string reglage (Commande& c, const char* id, const std::string& nom, const std::string& v)
    {
        const auto nombre = lireNombre (v);
        if (!nombre.has_value())
            return guillemets (v) + " n'est pas un nombre (option " + nom + ")";
        c.valeurs.emplace_back (id, (float)std::clamp (*nombre, -1.0e9, 1.0e9));
        return {};
    }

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
    std::string
    regler (Commande& c, const Parametre& p, const std::string& nom, const std::string& v)
    {
        if (p.texte == TexteValeur::choix)
            return choisir (c, p, v);
        if (p.texte == TexteValeur::interrupteur)
        {
            c.valeurs.emplace_back (p.id, 1.0f);
            return {};
        }
        return reglage (c, p.id, nom, v);
    }

    std::string entier (int& cible, const char* quoi, const std::string& v, int maximum)
    {
        const auto n = lireEntier (v, 1, maximum);
        if (!n.has_value())
            return std::string (quoi) + " " + guillemets (v) + " invalide : entier de 1 à " +
                   std::to_string (maximum) + " attendu";
        cible = *n;
        return {};
    }

    enum class Sorte
    {
        drapeau,
        valeur,
        valeurHorsLot // a value with one input, a flag with --dossier
    };

    // Applies the option; an error text, or empty.
    using Action = std::string (*) (Commande&, const std::string& nom, const std::string& valeur);

    struct DescriptionOption
    {
        const char* nom;
        Sorte sorte;
        Action appliquer;
    };

    template <auto champ> std::string texte (Commande& c, const std::string&, const std::string& v)
    {
        c.*champ = v;
        return {};
    }

    template <auto champ> std::string lever (Commande& c, const std::string&, const std::string&)
    {
        c.*champ = true;
        return {};
    }

    std::string image (Commande& c, const std::string&, const std::string& v)
    {
        c.image = v;
        c.images = true;
        return {};
    }

    // The options other than the settings', which the table names.
    const std::array<DescriptionOption, 9> descriptions {{
        {"--bypass", Sorte::drapeau, lever<&Commande::contourner>},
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

    bool estDossier (const std::string& argument)
    {
        return argument == "--dossier" || argument.starts_with ("--dossier=");
    }

    // Whether the run writes into a folder decides what some options take, wherever it is given.
    bool formeEnLot (const std::vector<std::string>& arguments)
    {
        const auto fin = std::find (arguments.begin(), arguments.end(), "--");
        return std::any_of (arguments.begin(), fin, estDossier);
    }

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
    std::string
    lireOption (Commande& c, const std::vector<std::string>& arguments, size_t& i, bool enLot)
    {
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
        return option->appliquer != nullptr ? option->appliquer (c, nom, valeur)
                                            : regler (c, PARAMETRES[option->ligne], nom, valeur);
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
        else
            ligne.erreur = lireOption (c, arguments, i, enLot);
    }
    if (ligne.erreur.empty())
        ligne.erreur = verifier (c, fichiers);
    return ligne;
}

namespace
{
    // A figure of the table as the help writes it: no decimals when whole, a comma otherwise,
    // and a plus sign on the positive values of a signed parameter.
    std::string nombre (float v, const Parametre& p)
    {
        std::string texte;
        if (v == std::trunc (v))
            texte = std::to_string ((long long)v);
        else
        {
            std::array<char, 32> tampon {};
            const auto fin = std::to_chars (tampon.data(), tampon.data() + tampon.size(), v).ptr;
            texte.assign (tampon.data(), fin);
            std::replace (texte.begin(), texte.end(), '.', ',');
        }
        return p.texte == TexteValeur::signeUneDecimale && v > 0.0f ? "+" + texte : texte;
    }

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
        {"fait entendre ce qui est retiré", {}},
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

    // The option and what it takes, padded to the second column.
    std::string tete (const std::string& option)
    {
        auto t = "  " + option;
        t.resize (std::max<size_t> (t.size() + 1, 21), ' ');
        return t;
    }

    // One setting's lines: a number's range and default, a choice's words and their effects.
    std::string ligneReglage (const Parametre& p, const Role& role)
    {
        const auto option = optionDe (p);
        if (p.texte == TexteValeur::interrupteur)
            return tete (option) + role.quoi + "\n";
        if (p.texte == TexteValeur::choix)
        {
            const auto mot0 = motDuChoix (p, 0), mot1 = motDuChoix (p, 1);
            return tete (option + " " + mot0 + "|" + mot1) + mot0 + " : " + role.effets[0] + " ; " +
                   mot1 + " : " + role.effets[1] + "\n" + tete ("") + "(défaut " +
                   motDuChoix (p, static_cast<std::size_t> (p.defaut)) + ")\n";
        }
        return tete (option + " " + p.unite) + role.quoi + ", de " + nombre (p.min, p) + " à " +
               nombre (p.max, p) + " (défaut " + nombre (p.defaut, p) + ")\n";
    }

    std::string lignesDesReglages (const Table& t)
    {
        std::string lignes;
        for (std::size_t i = 0; i < nbParametres; ++i)
            lignes += ligneReglage (t[i], roles[i]);
        return lignes;
    }
} // namespace

std::string texteAide (const Table& t)
{
    return "Usage : velouta-render ENTRÉE SORTIE [options]\n"
           "        velouta-render ENTRÉE... --dossier DOSSIER [options]\n"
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
           "Réglages (en unités réelles ; une valeur hors limites est ramenée dans la plage du\n"
           "réglage, comme une automation) :\n" +
           lignesDesReglages (t) +
           "  --state-in FICHIER part d'un état enregistré (le bloc qu'un hôte garde) ; les\n"
           "                     options de réglage s'appliquent ensuite, dans leur ordre\n"
           "  --auto             règle les sept paramètres comme le bouton Auto, d'après les\n"
           "                     six premières secondes sonores de chaque fichier (seul, sans\n"
           "                     autre option de réglage)\n"
           "\n"
           "Autres options :\n"
           "  --bypass           contourne le traitement (la sortie reste alignée)\n"
           "  --state-out FICHIER écrit l'état des réglages utilisés, à redonner à un hôte ou à\n"
           "                     --state-in (« - » : sortie standard)\n"
           "  --json FICHIER     écrit le bilan de chaque fichier en JSON (« - » : sortie "
           "standard)\n"
           "  --image FICHIER.png dessine les niveaux, la sibilance et la réduction au fil du\n"
           "                     fichier ; avec --dossier, --image seul place une image à côté\n"
           "                     de chaque sortie\n"
           "  --jobs N           fichiers rendus à la fois avec --dossier, de 1 à " +
           std::to_string (travauxMaximum) +
           "\n"
           "                     (défaut : un par cœur)\n"
           "  --block N          taille des blocs de traitement, de 1 à " +
           std::to_string (blocMaximum) + " (défaut " + std::to_string (blocParDefaut) +
           ")\n"
           "  -h, --help         affiche cette aide\n"
           "\n"
           "Les nombres acceptent la virgule ou le point décimal ; « --range=3 » vaut « --range 3 "
           "».\n"
           "Codes de retour : 0 succès, 1 erreur de fichier (avec --dossier : au moins un fichier\n"
           "en échec), 2 erreur d'utilisation.\n";
}

} // namespace velouta
