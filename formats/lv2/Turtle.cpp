#include "Turtle.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace velouta::lv2
{

namespace
{
    // The framework's feature list, word for word: every host had to give all three.
    constexpr std::string_view exigencesCadre = "\tlv2:requiredFeature\n"
                                                "\t\turid:map ,\n"
                                                "\t\topts:options ,\n"
                                                "\t\tbufs:boundedBlockLength ;\n";

    std::size_t compter (const std::string& texte, std::string_view motif)
    {
        std::size_t n = 0;
        for (auto i = texte.find (motif); i != std::string::npos; i = texte.find (motif, i + 1))
            ++n;
        return n;
    }

    // The layer supplies each of them when a host does not (its own URI map, the options and the
    // bound). Mixxx greys out and lv2proc refuses a plug-in that requires any feature at all.
    constexpr std::string_view exigencesCouche = "\tlv2:optionalFeature\n"
                                                 "\t\turid:map ,\n"
                                                 "\t\topts:options ,\n"
                                                 "\t\tbufs:boundedBlockLength ;\n";

    // Mends of the framework's text, each of a passage it writes exactly once.
    struct Mend
    {
        std::string_view avant, apres, pourquoi;
    };
    constexpr Mend mendsDsp[] {
        // The layer feeds a message port the host leaves unconnected (an empty input, an output
        // set aside); ecasound lists only plug-ins whose ports are audio, control, or optional.
        {"\t\tlv2:symbol \"in\" ;\n\t\tlv2:name \"In\" ;\n",
         "\t\tlv2:symbol \"in\" ;\n\t\tlv2:name \"In\" ;\n"
         "\t\tlv2:portProperty lv2:connectionOptional ;\n",
         "the message input"},
        {"\t\tlv2:symbol \"out\" ;\n\t\tlv2:name \"Out\" ;\n",
         "\t\tlv2:symbol \"out\" ;\n\t\tlv2:name \"Out\" ;\n"
         "\t\tlv2:portProperty lv2:connectionOptional ;\n",
         "the message output"},
        // GStreamer's lv2 element makes every toggled port a boolean property that starts false,
        // whatever its default: the plug-in would stay bypassed in any pipeline that does not set
        // enabled=true. lv2:enabled's value is an integer, 1 when processing: as an integer port
        // of 0 to 1 it keeps its default of 1 there, and hosts find the bypass by its
        // designation as before (the wrapper reads any value above one half as enabled). It is the
        // framework's last port, the one its closing bracket follows.
        {"\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n\t] ;\n",
         "\t\tlv2:portProperty lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n\t] ;\n",
         "the enabled port's properties"},
    };

    // Port properties belong to ports, and validators refuse them on patch properties. A switch
    // says it is one the parameters' way, by its range: hosts then show it as a switch and send
    // it as an atom:Bool, which the wrapper reads as it reads a float. A choice has no such way,
    // and loses lv2:enumeration: its patch property keeps its scale points, and hosts that named
    // its values from that property (the framework's own hosting) show its number instead; the
    // choice's control port, where the property is allowed, still names them.
    std::string retoucherParametres (std::string& texte)
    {
        constexpr std::string_view interrupteur =
            "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n";
        constexpr std::string_view choix = "\tlv2:portProperty lv2:enumeration ;\n";
        constexpr std::string_view nombre = "\trdfs:range atom:Float ;\n";
        for (auto ou = texte.find (interrupteur); ou != std::string::npos;
             ou = texte.find (interrupteur, ou))
        {
            const auto bloc = texte.rfind ("\n\n", ou);
            const auto type = texte.find (nombre, bloc);
            if (bloc == std::string::npos || type > ou)
                return "a switch parameter has no float range";
            texte.erase (ou, interrupteur.size());
            texte.replace (type, nombre.size(), "\trdfs:range atom:Bool ;\n");
        }
        for (auto ou = texte.find (choix); ou != std::string::npos; ou = texte.find (choix, ou))
            texte.erase (ou, choix.size());
        if (compter (texte, "\n\tlv2:portProperty ") != 0)
            return "a parameter's port properties are not in the form expected";
        return {};
    }

    // A Turtle decimal: "-20.0", not the integer literal "-20".
    std::string decimal (float v)
    {
        // to_chars writes the shortest text that reads back as the same float, whatever the
        // locale, and 32 characters are ample. 0.5 stays "0.5", and a text with an exponent is
        // already a valid Turtle number.
        char tampon[32];
        const auto fin = std::to_chars (tampon, tampon + sizeof tampon, v).ptr;
        std::string texte (tampon, fin);
        if (texte.find_first_of (".e") == std::string::npos)
            texte += ".0";
        return texte;
    }

    const char* uniteLv2 (std::string_view unite)
    {
        if (unite == "dB")
            return "units:db";
        if (unite == "Hz")
            return "units:hz";
        if (unite == "%")
            return "units:pc";
        // Null makes port leave out the unit line.
        return nullptr;
    }

    std::string proprietes (const Parametre& p)
    {
        std::string liste;
        const auto ajouter = [&] (const char* propriete)
        { liste += (liste.empty() ? "" : " , ") + std::string (propriete); };
        if (p.texte == TexteValeur::choix)
        {
            ajouter ("lv2:integer");
            ajouter ("lv2:enumeration");
        }
        if (p.texte == TexteValeur::interrupteur)
            ajouter ("lv2:toggled");
        // A numeric setting with a step of 1 or more is declared integer; a step of 0.5 leaves it
        // continuous.
        if (estNombre (p) && p.pas >= 1.0f)
            ajouter ("lv2:integer");
        if (p.courbe == Courbe::moyenneGeometrique)
            ajouter ("pprop:logarithmic"); // a host's log scale also puts the mean at mid-travel
        return liste;
    }

    std::string port (const Parametre& p, uint32_t index)
    {
        // Gives only the inside of a port's brackets, which retoucherDsp writes around it; Turtle
        // allows the last semicolon before the closing one.
        std::string t = "\t\ta lv2:InputPort , lv2:ControlPort ;\n";
        t += "\t\tlv2:index " + std::to_string (index) + " ;\n";
        t += "\t\tlv2:symbol \"" + std::string (p.id) + "\" ;\n";
        t += "\t\tlv2:name \"" + std::string (p.nom) + "\" ;\n";
        t += "\t\tlv2:default " + decimal (p.defaut) + " ;\n";
        t += "\t\tlv2:minimum " + decimal (p.min) + " ;\n";
        t += "\t\tlv2:maximum " + decimal (p.max) + " ;\n";
        // A predicate without an object would be a syntax error, so an empty list writes no line.
        if (const auto props = proprietes (p); !props.empty())
            t += "\t\tlv2:portProperty " + props + " ;\n";
        if (const char* unite = uniteLv2 (p.unite))
            t += "\t\tunits:unit " + std::string (unite) + " ;\n";
        // A choice's value is its position: the third label gets rdf:value 2.
        if (p.texte == TexteValeur::choix)
            for (std::size_t i = 0; i < p.choix.size(); ++i)
                t += "\t\tlv2:scalePoint [ rdfs:label \"" + std::string (p.choix[i]) +
                     "\" ; rdf:value " + std::to_string (i) + " ] ;\n";
        return t;
    }

    // LV2 versions have no major number (the URI is the major) and take an odd or zero minor, or
    // an odd micro, for a development build that hosts may hide: a release x.y.z is written
    // minor 2 (100 x + y), micro 2 z, which orders every release and reads as stable.
    std::optional<std::string> versionLv2 (std::string_view version)
    {
        unsigned x = 0, y = 0, z = 0;
        char reste = 0;
        const std::string texte (version);
        if (std::sscanf (texte.c_str(), "%u.%u.%u%c", &x, &y, &z, &reste) != 3 || y > 99)
            return std::nullopt;
        return "\tlv2:minorVersion " + std::to_string (2 * (100 * x + y)) +
               " ;\n\tlv2:microVersion " + std::to_string (2 * z) + " ;\n";
    }

    // Replaces the one place the framework writes `avant`, or says it is not there.
    bool remplacer (std::string& texte, std::string_view avant, std::string_view apres)
    {
        const auto ou = texte.find (avant);
        if (ou == std::string::npos || texte.find (avant, ou + 1) != std::string::npos)
            return false;
        texte.replace (ou, avant.size(), apres);
        return true;
    }

    // Who the plug-in is, as hosts file and show it: a dynamics processor (hosts' Dynamics
    // menus), a project with a maintainer and a licence, and a version hosts read as a release.
    // The framework writes the class as a bare lv2:Plugin, the maintainer's mailbox as an empty
    // address (which resolves to the description file itself) and the version as minor 0.
    std::string retoucherIdentite (std::string& texte, const Identite& identite)
    {
        const auto version = versionLv2 (identite.version);
        if (!version)
            return "the version " + std::string (identite.version) + " is not x.y.z";
        const auto versionCadre = texte.find ("\tlv2:minorVersion ");
        const auto finVersion =
            texte.find (" ;\n", texte.find ("\tlv2:microVersion ", versionCadre));
        if (versionCadre == std::string::npos || finVersion == std::string::npos)
            return "the framework's versions are not where expected";
        texte.replace (versionCadre, finVersion + 3 - versionCadre, *version);
        const std::string classe = "\ta lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n"
                                   "\tdoap:license <" +
                                   std::string (identite.licence) + "> ;\n";
        if (!remplacer (texte, "\ta lv2:Plugin ;\n", classe))
            return "the framework's class is not a bare lv2:Plugin";
        if (!remplacer (texte, "\t\tfoaf:mbox <> ;\n", ""))
            return "the framework's maintainer has no empty mailbox";
        return {};
    }

    // The plug-in's URI, from the one block where the framework describes it in the manifest: the
    // URI the program presets are named under.
    std::optional<std::string> uriDuPlugin (const std::string& manifeste)
    {
        constexpr std::string_view classe = ">\n\ta lv2:Plugin ;\n";
        const auto fin = manifeste.find (classe);
        if (fin == std::string::npos || manifeste.find (classe, fin + 1) != std::string::npos)
            return std::nullopt;
        const auto debut = manifeste.rfind ('\n', fin);
        const auto ouvrant = debut == std::string::npos ? 0 : debut + 1;
        if (manifeste.compare (ouvrant, 1, "<") != 0)
            return std::nullopt;
        return manifeste.substr (ouvrant + 1, fin - ouvrant - 1);
    }

    // Whether a block is one the framework writes for a program: named as the framework names
    // them (uri:presetN; the factory presets' names have no digit there), or holding its program
    // key. The block's label is whatever the program's name is, so it identifies nothing.
    bool estPresetDeProgramme (std::string_view bloc, const std::string& uri)
    {
        const auto nom = "<" + uri + ":preset";
        const bool nomme = bloc.substr (0, nom.size()) == nom && bloc.size() > nom.size() &&
                           bloc[nom.size()] >= '0' && bloc[nom.size()] <= '9';
        return nomme || bloc.find ("<" + uri + ":Program>") != std::string_view::npos;
    }

    // The framework's block for program `numero`, word for word, whatever its label (the
    // program's name, which the framework writes unescaped: no quote, no line break).
    bool estLeBlocDuCadre (std::string_view bloc, const std::string& uri, int numero)
    {
        const auto tete = "<" + uri + ":preset" + std::to_string (numero + 1) +
                          ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:label \"";
        const auto queue = "\" ;\n\tstate:state [ <" + uri + ":Program> \"" +
                           std::to_string (numero) + "\"^^xsd:int ; ] .\n\n";
        if (bloc.size() < tete.size() + queue.size() || bloc.substr (0, tete.size()) != tete ||
            bloc.substr (bloc.size() - queue.size()) != queue)
            return false;
        const auto label = bloc.substr (tete.size(), bloc.size() - tete.size() - queue.size());
        return label.find_first_of ("\"\n") == std::string_view::npos;
    }

    // Every mend, or what the framework wrote otherwise.
    template <std::size_t N> std::string appliquer (std::string& texte, const Mend (&mends)[N])
    {
        for (const auto& m : mends)
        {
            if (!remplacer (texte, m.avant, m.apres))
                return "the framework's text for " + std::string (m.pourquoi) +
                       " is not as expected";
        }
        return {};
    }

    // A Turtle string: the table's texts are the user's language, quotes and backslashes included.
    std::string chaine (std::string_view texte)
    {
        std::string t = "\"";
        for (const char c : texte)
        {
            if (c == '"' || c == '\\')
                t += '\\';
            t += c;
        }
        return t + "\"";
    }

    // Appended piece by piece: GCC 12 reports a false -Wrestrict on "literal" + std::string here.
    std::string presetLv2 (const char* uriPlugin,
                           const Prereglage& p,
                           std::string_view cleEtat,
                           const std::string& etat,
                           const Table& table)
    {
        std::string t = "<";
        t += uriPreset (uriPlugin, p);
        t += ">\n\ta pset:Preset ;\n\tlv2:appliesTo <";
        t += uriPlugin;
        t += "> ;\n\trdfs:label ";
        t += chaine (p.nom);
        t += " ;\n\trdfs:comment ";
        t += chaine (p.usage);
        t += " ;\n\tlv2:port [\n";
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            t += i == 0 ? "" : "\t] , [\n";
            t += "\t\tlv2:symbol ";
            t += chaine (table[i].id);
            t += " ;\n\t\tpset:value ";
            t += decimal (p.valeurs[i]);
            t += "\n";
        }
        t += "\t] ;\n\tstate:state [\n\t\t<";
        t += cleEtat;
        t += "> ";
        t += chaine (etat);
        t += "\n\t] .\n";
        return t;
    }
} // namespace

Retouche retoucherDsp (const std::string& dsp,
                       const char* uriPlugin,
                       const Identite& identite,
                       const Table& table)
{
    const auto premierIndex = static_cast<uint32_t> (compter (dsp, "\t\tlv2:index "));
    const auto exigences = dsp.find (exigencesCadre);
    if (exigences == std::string::npos)
        return {dsp, "the framework's required features are not the three expected"};
    for (const char* prefixe :
         {"@prefix units:", "@prefix pprop:", "@prefix rdf:", "@prefix rdfs:"})
        if (dsp.find (prefixe) == std::string::npos)
            return {dsp, std::string ("no ") + prefixe + " in the framework's file"};

    std::string texte = dsp;
    texte.replace (exigences, exigencesCadre.size(), exigencesCouche);
    if (auto erreur = appliquer (texte, mendsDsp); !erreur.empty())
        return {dsp, erreur};
    if (auto erreur = retoucherParametres (texte); !erreur.empty())
        return {dsp, erreur};
    if (auto erreur = retoucherIdentite (texte, identite); !erreur.empty())
        return {dsp, erreur};
    texte += "\n<" + std::string (uriPlugin) + ">\n\tlv2:port [\n";
    for (std::size_t i = 0; i < table.size(); ++i)
        texte +=
            (i == 0 ? "" : "\t] , [\n") + port (table[i], premierIndex + static_cast<uint32_t> (i));
    texte += "\t] .\n";
    return {texte, {}};
}

Retouche retoucherManifeste (const std::string& manifeste)
{
    const auto uri = uriDuPlugin (manifeste);
    if (!uri)
        return {manifeste, "the framework's manifest does not describe one plug-in"};
    std::string texte;
    int programmes = 0;
    std::size_t debut = 0;
    while (debut < manifeste.size())
    {
        auto fin = manifeste.find ("\n\n", debut);
        fin = fin == std::string::npos ? manifeste.size() : fin + 2;
        const std::string_view bloc (manifeste.data() + debut, fin - debut);
        if (!estPresetDeProgramme (bloc, *uri))
            texte += bloc;
        else if (estLeBlocDuCadre (bloc, *uri, programmes))
            ++programmes;
        else
            return {manifeste, "a program preset is not in the form the framework writes"};
        debut = fin;
    }
    if (programmes == 0)
        return {manifeste, "the framework wrote no program preset"};
    if (texte.find ("rdfs:label \"\"") != std::string::npos)
        return {manifeste, "a nameless label is left outside the program presets"};
    return {texte, {}};
}

Retouche retoucherUi (const std::string& ui)
{
    // ui:noUserResize is a feature the window declares, which the framework already lists among
    // its optional features; as extension data it is an error. opts:interface is extension data
    // the window offers, not a feature it could use. Hosts query neither through these entries:
    // they read the resize feature and ask extension_data for the interface.
    constexpr Mend mends[] {
        {"\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n"
         "\t\tui:noUserResize ,\n\t\tui:resize ;\n",
         "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:resize ;\n",
         "the window's extension data"},
        {"\t\topts:interface ,\n\t\topts:options ;\n",
         "\t\topts:options ;\n",
         "the window's optional features"},
    };
    std::string texte = ui;
    if (auto erreur = appliquer (texte, mends); !erreur.empty())
        return {ui, erreur};
    return {texte, {}};
}

LectureNumerotation lireNumerotation (const std::string& dsp, const Table& table)
{
    std::map<std::string, uint32_t> parSymbole;
    std::set<uint32_t> indices;
    uint32_t audio = 0, audioMax = 0;
    constexpr std::string_view cle = "\t\tlv2:index ", cleSymbole = "\t\tlv2:symbol \"";
    for (auto ou = dsp.find (cle); ou != std::string::npos; ou = dsp.find (cle, ou + 1))
    {
        const auto debut = dsp.rfind ("[\n", ou), fin = dsp.find ("\n\t]", ou);
        const auto symbole = dsp.find (cleSymbole, debut);
        uint32_t index = 0;
        const auto chiffres = dsp.data() + ou + cle.size();
        if (debut == std::string::npos || fin == std::string::npos || symbole > fin ||
            std::from_chars (chiffres, dsp.data() + fin, index).ec != std::errc {})
            return {{}, "a port is not described as the framework does"};
        const auto nom = symbole + cleSymbole.size();
        const std::string s = dsp.substr (nom, dsp.find ('"', nom) - nom);
        if (!parSymbole.emplace (s, index).second || !indices.insert (index).second)
            return {{}, "two ports are named " + s + " or numbered " + std::to_string (index)};
        if (dsp.find ("lv2:AudioPort", debut) < fin)
        {
            ++audio;
            audioMax = std::max (audioMax, index);
        }
    }
    NumerotationPorts n;
    n.audio = audio;
    const auto numero = [&] (const std::string& s) -> std::optional<uint32_t>
    {
        const auto i = parSymbole.find (s);
        return i == parSymbole.end() ? std::nullopt : std::optional (i->second);
    };
    const auto entree = numero ("in"), sortie = numero ("out"), premier = numero (table[0].id);
    if (!entree || !sortie || !premier)
        return {{}, "the message ports or the settings' ports are missing"};
    n.atomesEntree = *entree;
    n.atomesSortie = *sortie;
    n.premierReglage = *premier;
    for (std::size_t k = 0; k < table.size(); ++k)
        if (numero (std::string (table[k].id)) != n.premierReglage + k)
            return {{}, "the settings' ports do not follow one another in the table's order"};
    // The layer hands the wrapper everything below the settings, the audio ports by number.
    const auto total = static_cast<uint32_t> (parSymbole.size());
    if (*indices.rbegin() + 1 != total || n.premierReglage + table.size() != total ||
        (audio > 0 && audioMax != audio - 1))
        return {{}, "the ports are not the audio ports first and the settings last"};
    return {n, {}};
}

std::string uriPreset (const char* uriPlugin, const Prereglage& p)
{
    return std::string (uriPlugin) + ":preset-" + p.id;
}

std::string annoncesPresets (const char* uriPlugin)
{
    std::string t;
    for (const auto& p : PREREGLAGES)
    {
        t += "\n<";
        t += uriPreset (uriPlugin, p);
        t += ">\n\ta pset:Preset ;\n\tlv2:appliesTo <";
        t += uriPlugin;
        t += "> ;\n\trdfs:seeAlso <presets.ttl> .\n";
    }
    return t;
}

std::string presetsLv2 (const char* uriPlugin,
                        std::string_view cleEtat,
                        const std::array<std::string, PREREGLAGES.size()>& etats,
                        const Table& table)
{
    std::string t = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    // The wrapper's state key, which the presets use as a property: validators want it declared.
    ((t += "\n<") += cleEtat) += ">\n\ta rdf:Property ;\n\trdfs:label \"saved state\" .\n";
    for (std::size_t i = 0; i < PREREGLAGES.size(); ++i)
        (t += '\n') += presetLv2 (uriPlugin, PREREGLAGES[i], cleEtat, etats[i], table);
    return t;
}

} // namespace velouta::lv2
