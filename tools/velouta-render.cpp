// velouta-render: runs an audio file through Velouta with no host. See `velouta-render --help`.

#include "Rendu.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Only worth drawing for long files, and only for a person watching a terminal.
class BarreDeProgression
{
public:
    void operator() (double fait, double total)
    {
        if (total <= dureeMinimale || !terminal)
            return;
        const int pourcent = (int)(100.0 * fait / total);
        if (pourcent == dernier)
            return;
        dernier = pourcent;
        const int plein = pourcent * largeur / 100;
        std::cerr << "\r[" << std::string ((size_t)plein, '#')
                  << std::string ((size_t)(largeur - plein), '.') << "] " << pourcent << " %"
                  << std::flush;
    }

    void effacer()
    {
        if (dernier >= 0)
            std::cerr << '\r' << std::string ((size_t)largeur + 10, ' ') << '\r' << std::flush;
    }

private:
    static constexpr double dureeMinimale = 30.0;
    static constexpr int largeur = 40;
    const bool terminal = ::isatty (2) != 0;
    int dernier = -1;
};
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto analyse = velouta::analyserArguments (arguments);
    if (!analyse.erreur.empty())
    {
        std::cerr << "Erreur : " << analyse.erreur << ".\n"
                  << "Pour l'aide : velouta-render --help\n";
        return velouta::codeErreurUsage;
    }
    if (analyse.options.aide)
    {
        std::cout << velouta::texteAide();
        return 0;
    }

    // The processor's parameter tree runs a timer, which needs the message system.
    juce::ScopedJuceInitialiser_GUI juce;
    BarreDeProgression barre;
    const auto resultat = velouta::rendre (analyse.options, std::ref (barre));
    barre.effacer();
    // A failed Auto is reported as its status line says it, already a sentence.
    if (analyse.options.automatique && !resultat.texteAuto.empty() &&
        resultat.erreur == resultat.texteAuto)
    {
        std::cerr << resultat.texteAuto << '\n';
        return resultat.code;
    }
    if (!resultat.texteAuto.empty())
        std::cout << resultat.texteAuto << '\n';
    if (!resultat.erreur.empty())
    {
        std::cerr << "Erreur : " << resultat.erreur << ".\n";
        return resultat.code;
    }
    std::cout << velouta::resume (resultat, analyse.options.sortie) << '\n';
    return 0;
}
