#pragma once

// The threads of the test process as the kernel counts them: what each one costs is the number of
// times it was switched to, voluntarily (it woke up) or not.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace aides
{

struct Fil
{
    std::string nom;
    long commutations = 0; // voluntary and involuntary, since the thread started
};

// By thread id.
inline std::map<int, Fil> filsDuProcessus()
{
    std::map<int, Fil> fils;
    for (const auto& tache : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        Fil f;
        std::ifstream comm (tache.path() / "comm");
        std::getline (comm, f.nom);
        std::ifstream etat (tache.path() / "status");
        for (std::string ligne; std::getline (etat, ligne);)
            if (ligne.rfind ("voluntary_ctxt_switches:", 0) == 0 ||
                ligne.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                f.commutations += std::stol (ligne.substr (ligne.find (':') + 1));
        fils[std::stoi (tache.path().filename().string())] = f;
    }
    return fils;
}

// The threads of `maintenant` that `avant` did not have.
inline std::map<int, Fil> nouveaux (const std::map<int, Fil>& avant,
                                    const std::map<int, Fil>& maintenant)
{
    std::map<int, Fil> r;
    for (const auto& [tid, f] : maintenant)
        if (avant.count (tid) == 0)
            r[tid] = f;
    return r;
}

// Switches of the threads of `debut` between it and `fin` (threads gone by then count nothing).
inline long commutationsDepuis (const std::map<int, Fil>& debut, const std::map<int, Fil>& fin)
{
    long n = 0;
    for (const auto& [tid, f] : debut)
        if (const auto it = fin.find (tid); it != fin.end())
            n += it->second.commutations - f.commutations;
    return n;
}

} // namespace aides
