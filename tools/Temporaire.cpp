/*
 * Gives each unfinished output a hidden name beside its destination, then renames it into place or
 * deletes it. Constructing a Temporaire picks the name and records it in a table of slots shared
 * by the whole process, which a signal handler walks to unlink leftovers before the process ends.
 * The caller writes and closes the file, then calls installer; the destructor deletes what was not
 * installed and frees the slot. ecrireEnEntier runs that sequence for one block of bytes.
 */
#include "Temporaire.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <unistd.h>

namespace velouta
{

namespace
{
    // An interrupted run must not leave its temporary files behind. The handler may only use
    // async-signal-safe calls, hence fixed slots, lock-free atomics and unlink().
    enum Etat : int
    {
        libre,
        // Claimed but not yet readable: the handler acts on arme alone, so it cannot unlink a path
        // that is still being copied.
        reserve,
        arme
    };

    struct Emplacement
    {
        std::atomic<int> etat {libre};
        char chemin[4096] = {};
    };

    constexpr size_t nbEmplacements = 64;
    std::array<Emplacement, nbEmplacements> emplacements;
    static_assert (std::atomic<int>::is_always_lock_free);

    constexpr std::array<int, 3> signauxInterruption {SIGINT, SIGTERM, SIGHUP};

    extern "C" void effacerTemporairesEtQuitter (int signal)
    {
        for (auto& e : emplacements)
            if (e.etat.load() == arme)
                ::unlink (e.chemin);
        // With the default action back in place, raising the signal again ends the process as
        // killed by it, so the calling shell sees an interruption.
        std::signal (signal, SIG_DFL);
        std::raise (signal);
    }

    // Installed once for the process; a signal the caller ignores (nohup) stays ignored.
    void installerGestionnaire()
    {
        static std::once_flag fait;
        std::call_once (fait,
                        []
                        {
                            for (const int s : signauxInterruption)
                            {
                                struct sigaction ancienne = {};
                                sigaction (s, nullptr, &ancienne);
                                if (ancienne.sa_handler == SIG_IGN)
                                    continue;
                                struct sigaction action = {};
                                action.sa_handler = effacerTemporairesEtQuitter;
                                sigemptyset (&action.sa_mask);
                                sigaction (s, &action, nullptr);
                            }
                        });
    }

    int armer (const juce::File& fichier)
    {
        const auto chemin = fichier.getFullPathName().toStdString();
        // The longest path that fits is 4095 bytes plus its terminating zero. With -1 the file
        // still works, but a signal will not remove it.
        if (chemin.size() >= sizeof (Emplacement::chemin))
            return -1;
        installerGestionnaire();
        for (size_t k = 0; k < emplacements.size(); ++k)
        {
            int attendu = libre;
            if (!emplacements[k].etat.compare_exchange_strong (attendu, reserve))
                continue;
            std::memcpy (emplacements[k].chemin, chemin.c_str(), chemin.size() + 1);
            emplacements[k].etat.store (arme);
            return (int)k;
        }
        return -1;
    }

    juce::File nomTemporaire (const juce::File& destination)
    {
        return destination.getSiblingFile ("." + destination.getFileName() + ".velouta-tmp")
            .getNonexistentSibling (false);
    }
} // namespace

// The slot is armed before the caller can create the file, so a signal finds the name already
// recorded.
Temporaire::Temporaire (const juce::File& d)
    : destination (d)
    , fichier (nomTemporaire (d))
    , emplacement (armer (fichier))
{
}

Temporaire::~Temporaire()
{
    if (!installe)
        fichier.deleteFile();
    // Freed after the deletion, so the handler covers the file until it is gone.
    if (emplacement >= 0)
        emplacements[(size_t)emplacement].etat.store (libre);
}

bool Temporaire::installer (std::string& raison)
{
    std::error_code ec;
    std::filesystem::rename (
        fichier.getFullPathName().toStdString(), destination.getFullPathName().toStdString(), ec);
    if (ec)
    {
        raison = ec.message();
        return false;
    }
    installe = true;
    return true;
}

bool ecrireEnEntier (const juce::File& destination,
                     const void* octets,
                     size_t taille,
                     std::string& raison)
{
    Temporaire temporaire (destination);
    bool ecrit = false;
    {
        juce::FileOutputStream flux (temporaire.fichier);
        ecrit = flux.openedOk() && flux.write (octets, taille);
        if (ecrit)
        {
            // The stream buffers its writes, so a full disk may only show in the status after this
            // flush.
            flux.flush();
            ecrit = !flux.getStatus().failed();
        }
    }
    if (!ecrit)
    {
        raison = "écriture impossible";
        return false;
    }
    return temporaire.installer (raison);
}

} // namespace velouta
