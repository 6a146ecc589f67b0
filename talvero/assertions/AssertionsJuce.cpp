#include "talvero/assertions/AssertionsJuce.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace velouta::assertions
{
namespace
{
    const char* nomSeul (const char* chemin)
    {
        const char* barre = std::strrchr (chemin, '/');
        return barre != nullptr ? barre + 1 : chemin;
    }

    std::string lireFichier (const char* chemin)
    {
        std::string texte;
        if (FILE* f = std::fopen (chemin, "rb"))
        {
            char morceau[4096];
            size_t n;
            while ((n = std::fread (morceau, 1, sizeof (morceau), f)) > 0)
                texte.append (morceau, n);
            std::fclose (f);
        }
        return texte;
    }
} // namespace

bool permise (const char* fichier, int ligne, const char* liste) noexcept
{
    // The framework names the file without its folder, and so does the list.
    const std::string cherche = std::string (nomSeul (fichier)) + ':' + std::to_string (ligne);
    const char* debut = liste;
    while (*debut != '\0')
    {
        const char* fin = std::strchr (debut, '\n');
        if (fin == nullptr)
            fin = debut + std::strlen (debut);
        std::string entree (debut, fin);
        entree = entree.substr (0, entree.find ('#'));
        const auto premier = entree.find_first_not_of (" \t\r");
        if (premier != std::string::npos)
        {
            entree = entree.substr (premier, entree.find_last_not_of (" \t\r") - premier + 1);
            if (entree == cherche)
                return true;
        }
        debut = *fin == '\0' ? fin : fin + 1;
    }
    return false;
}

void echouer (const char* fichier, int ligne) noexcept
{
    // Made once and never destroyed: the framework's leak detector asserts during static
    // destruction, after ordinary statics of this file may be gone. The list is read once; an
    // allowed assertion is noted once per place, since some fire on every block.
    struct Etat
    {
        std::mutex verrou;
        bool lue = false;
        std::string liste;
        std::set<std::string> notees;
    };
    static auto* const etat = new Etat;

    const char* nom = nomSeul (fichier);
    {
        const std::lock_guard<std::mutex> garde (etat->verrou);
        const char* chemin = std::getenv ("VELOUTA_ASSERTIONS_PERMISES");
        if (!etat->lue && chemin != nullptr)
            etat->liste = lireFichier (chemin);
        etat->lue = true;
        if (permise (fichier, ligne, etat->liste.c_str()))
        {
            if (etat->notees.insert (std::string (nom) + ':' + std::to_string (ligne)).second)
                std::fprintf (stderr,
                              "Velouta : assertion du framework permise (%s), %s:%d\n",
                              chemin != nullptr ? chemin : "",
                              nom,
                              ligne);
            return;
        }
    }

    // The framework's own wording, which the test runs of a Debug build also look for.
    std::fprintf (stderr, "JUCE Assertion failure in %s:%d\n", nom, ligne);
    std::fflush (stderr);
    void* pile[64];
    backtrace_symbols_fd (pile, backtrace (pile, 64), STDERR_FILENO);
    std::abort();
}
} // namespace velouta::assertions
