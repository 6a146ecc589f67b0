#include "EtatSur.h"

#include <algorithm>
#include <string>

namespace velouta::etat
{

namespace
{
    // The digits of the framework's base-64 form, in its own order (MemoryBlock's table).
    constexpr std::string_view chiffresBase64 =
        ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    constexpr size_t chiffresPour (size_t octets)
    {
        return (octets * 8 + 5) / 6;
    }

    // The size before the dot, or -1 when it is anything but 1 to 7 decimal digits: the
    // framework's decoder takes "-5" or "99999999999" at their word and allocates that.
    int taillePrefixe (std::string_view prefixe)
    {
        if (prefixe.empty() || prefixe.size() > 7 ||
            !std::all_of (
                prefixe.begin(), prefixe.end(), [] (char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return std::stoi (std::string (prefixe));
    }

    // Reads the XML text once, left to right, keeping only the depth it reaches: the framework's
    // reader recurses once per level, so a deep state overflows the stack of whatever thread the
    // host restores it on before any check of ours could run on the parsed tree.
    class Lecteur
    {
    public:
        explicit Lecteur (std::string_view t)
            : texte (t)
        {
        }

        Refus lire()
        {
            sauterDeclaration();
            // The framework's reader loops for ever on a processing instruction inside an
            // element followed by text ("<A><?x?>t</A>"), or inside a tag: a state has none
            // beyond its leading declaration, wherever it would stand.
            if (texte.find ("<?", position) != std::string_view::npos)
                return refus ("instruction de traitement inattendue");
            while ((position = texte.find ('<', position)) != std::string_view::npos)
                if (auto refus = lireBalise(); refus.isNotEmpty())
                    return refus;
            return {};
        }

    private:
        bool commencePar (std::string_view debut) const
        {
            return texte.substr (position, debut.size()) == debut;
        }

        // Past the next `fin`, or to the end of the text when there is none.
        void sauterJusqua (std::string_view fin)
        {
            const auto trouve = texte.find (fin, position);
            position = trouve == std::string_view::npos ? texte.size() : trouve + fin.size();
        }

        void sauterDeclaration()
        {
            position = std::min (texte.find_first_not_of (" \t\r\n"), texte.size());
            if (commencePar ("<?"))
                sauterJusqua ("?>");
        }

        Refus lireBalise()
        {
            if (commencePar ("<!--"))
            {
                sauterJusqua ("-->");
                return {};
            }
            // A document type declares entities, which the framework expands recursively; a
            // state has none, and no CDATA either.
            if (commencePar ("<!"))
                return refus ("déclaration de document inattendue");
            if (commencePar ("</"))
            {
                profondeur = std::max (0, profondeur - 1);
                sauterJusqua (">");
                return {};
            }
            const bool fermee = sauterOuverture();
            if (!fermee && ++profondeur > profondeurMaximale)
                return refus ("éléments imbriqués sur plus de ") +
                       juce::String (profondeurMaximale) + refus (" niveaux");
            return {};
        }

        // Past an opening tag, its quoted attribute values (which may hold '>') included; true
        // when it closes itself ("<a/>").
        bool sauterOuverture()
        {
            char guillemet = 0;
            for (++position; position < texte.size(); ++position)
            {
                const char c = texte[position];
                if (guillemet != 0)
                    guillemet = c == guillemet ? 0 : guillemet;
                else if (c == '"' || c == '\'')
                    guillemet = c;
                else if (c == '>')
                    return texte[position++ - 1] == '/';
            }
            return false;
        }

        std::string_view texte;
        size_t position = 0;
        int profondeur = 0;
    };
} // namespace

Refus decoderTexte (std::string_view texte, juce::MemoryBlock& bloc)
{
    bloc.reset();
    constexpr std::string_view blancs = " \t\r\n";
    texte.remove_prefix (std::min (texte.find_first_not_of (blancs), texte.size()));
    texte = texte.substr (0, texte.find_last_not_of (blancs) + 1);
    const auto point = texte.find ('.');
    if (point == std::string_view::npos)
        return refus ("texte sans taille");
    const int taille = taillePrefixe (texte.substr (0, point));
    if (taille <= 0 || taille > tailleBlocMaximale)
        return refus ("taille annoncée invalide ou démesurée");
    const auto chiffres = texte.substr (point + 1);
    if (chiffres.size() != chiffresPour ((size_t)taille) ||
        chiffres.find_first_not_of (chiffresBase64) != std::string_view::npos)
        return refus ("texte tronqué ou altéré");
    // Plain ASCII from here on, which the framework's decoder reads safely.
    if (!bloc.fromBase64Encoding (juce::String (texte.data(), texte.size())) ||
        bloc.getSize() != (size_t)taille)
    {
        bloc.reset();
        return refus ("texte illisible");
    }
    return {};
}

Refus decoderTexte (const juce::String& texte, juce::MemoryBlock& bloc)
{
    return decoderTexte (std::string_view (texte.toRawUTF8(), texte.getNumBytesAsUTF8()), bloc);
}

Refus verifierXml (std::string_view texte)
{
    if (texte.size() > (size_t)tailleTexteMaximale)
        return refus ("texte de plus de ") + juce::String (tailleTexteMaximale / 1024) + " Kio";
    // The framework's parser steps over a multi-byte sequence cut by the end of the text and
    // reads past it.
    if (!juce::CharPointer_UTF8::isValidString (texte.data(), (int)texte.size()))
        return refus ("texte qui n'est pas de l'UTF-8 valide");
    // The framework's reader stops at the first 0, as a saved block's text does.
    return Lecteur (texte.substr (0, texte.find ('\0'))).lire();
}

} // namespace velouta::etat
