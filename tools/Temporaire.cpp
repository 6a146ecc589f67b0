#include "Temporaire.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

    // ".NAME.PID-RANDOM.velouta-tmp": hidden, unpredictable, and naming the process that writes
    // it, so that a later run can tell a file abandoned by a killed run from one still in use.
    constexpr const char* finDeNom = ".velouta-tmp";

    std::string partieAleatoire()
    {
        static constexpr char chiffres[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::random_device source;
        std::string texte (12, '0');
        for (auto& c : texte)
            c = chiffres[source() % (sizeof (chiffres) - 1)];
        return texte;
    }

    std::string texteErreur (int erreur)
    {
        return std::generic_category().message (erreur);
    }

    // The writer's process named by a temporary file's name, or 0 when the name is not one.
    pid_t ecrivainDe (const std::string& nom)
    {
        const std::string fin = finDeNom;
        if (nom.size() <= fin.size() || nom[0] != '.' || !nom.ends_with (fin))
            return 0;
        const auto corps = nom.substr (0, nom.size() - fin.size());
        const auto point = corps.rfind ('.');
        const auto tiret = corps.rfind ('-');
        if (point == std::string::npos || tiret == std::string::npos || tiret < point)
            return 0;
        pid_t pid = 0;
        const auto* debut = corps.data() + point + 1;
        const auto* finPid = corps.data() + tiret;
        const auto r = std::from_chars (debut, finPid, pid);
        return r.ec == std::errc() && r.ptr == finPid && pid > 0 ? pid : 0;
    }

    // Stale only when both say so: its writer's process is gone (a live writer, even one that
    // has not yet locked the file it just created, keeps it) and nobody holds its lock (a writer
    // in another PID namespace, whose number means nothing here, keeps it too). The lock goes
    // with the process however it dies.
    void retirerSiAbandonne (const std::filesystem::path& chemin, pid_t pid)
    {
        if (::kill (pid, 0) == 0 || errno != ESRCH)
            return;
        const int fd = ::open (chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat etat = {};
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::fstat (fd, &etat) == 0 &&
            S_ISREG (etat.st_mode))
            ::unlink (chemin.c_str());
        ::close (fd);
    }

    void retirerAbandonnes (const juce::File& dossier)
    {
        std::error_code ec;
        for (const auto& entree :
             std::filesystem::directory_iterator (dossier.getFullPathName().toStdString(), ec))
            if (const auto pid = ecrivainDe (entree.path().filename().string()); pid > 0)
                retirerSiAbandonne (entree.path(), pid);
    }

    bool memeFichier (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
} // namespace

// The writers' stream over the temporary file's own descriptor, so that every byte goes to the
// file created, whatever happens to its name. Buffered: a writer may hand it one sample at a time.
class FluxTemporaire : public juce::OutputStream
{
public:
    explicit FluxTemporaire (Temporaire& t)
        : temporaire (t)
        , descripteur (::dup (t.descripteur))
    {
        if (descripteur < 0)
            temporaire.echecDEcriture (errno);
        tampon.reserve (capacite);
    }

    ~FluxTemporaire() override
    {
        vider();
        if (descripteur >= 0)
            ::close (descripteur);
    }

    void flush() override { vider(); }

    bool setPosition (juce::int64 position) override
    {
        if (!vider() || position < 0)
            return false;
        debut = position;
        return true;
    }

    juce::int64 getPosition() override { return debut + (juce::int64)tampon.size(); }

    bool write (const void* octets, size_t taille) override
    {
        if (tampon.size() + taille > capacite && !vider())
            return false;
        if (taille >= capacite)
            return ecrire (static_cast<const char*> (octets), taille);
        const auto* c = static_cast<const char*> (octets);
        tampon.insert (tampon.end(), c, c + taille);
        return true;
    }

private:
    static constexpr size_t capacite = 1 << 16;

    bool vider()
    {
        const bool ok = ecrire (tampon.data(), tampon.size());
        tampon.clear();
        return ok;
    }

    bool ecrire (const char* octets, size_t taille)
    {
        while (taille > 0)
        {
            if (descripteur < 0 || temporaire.echecEcriture())
                return false;
            const auto n = ::pwrite (descripteur, octets, taille, (off_t)debut);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                temporaire.echecDEcriture (n < 0 ? errno : ENOSPC);
                return false;
            }
            octets += n;
            taille -= (size_t)n;
            debut += n;
        }
        return true;
    }

    Temporaire& temporaire;
    const int descripteur;
    juce::int64 debut = 0; // the file position of the buffer's first byte
    std::vector<char> tampon;
};

Temporaire::Temporaire (const juce::File& d)
    : destination (d)
{
    const auto dossier = d.getParentDirectory();
    retirerAbandonnes (dossier);
    // Built with += only: GCC 12 reports a false -Wrestrict on "literal" + std::string here.
    std::string prefixe (".");
    ((prefixe += d.getFileName().toStdString()) += '.') += std::to_string (::getpid());
    prefixe += '-';
    int erreur = EEXIST;
    for (int essai = 0; essai < 100 && erreur == EEXIST; ++essai)
    {
        chemin = dossier.getChildFile (
            juce::String::fromUTF8 ((prefixe + partieAleatoire() + finDeNom).c_str()));
        // The mode a plain output gets: what the umask leaves of rw for all.
        descripteur = ::open (chemin.getFullPathName().toRawUTF8(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0666);
        erreur = descripteur < 0 ? errno : 0;
    }
    if (descripteur < 0)
    {
        panne = texteErreur (erreur);
        return;
    }
    ::flock (descripteur, LOCK_EX | LOCK_NB);
    emplacement = armer (chemin);
}

Temporaire::~Temporaire()
{
    std::string raison;
    if (ouvert() && !installe && intact (raison))
        ::unlink (chemin.getFullPathName().toRawUTF8());
    if (emplacement >= 0)
        emplacements[(size_t)emplacement].etat.store (libre);
    if (ouvert())
        ::close (descripteur);
}

std::unique_ptr<juce::OutputStream> Temporaire::flux()
{
    return std::make_unique<FluxTemporaire> (*this);
}

void Temporaire::echecDEcriture (int erreur)
{
    if (ecritureEchouee)
        return;
    ecritureEchouee = true;
    panne = texteErreur (erreur);
}

bool Temporaire::intact (std::string& raison) const
{
    struct stat ecrit = {}, nomme = {};
    if (ouvert() && ::fstat (descripteur, &ecrit) == 0 &&
        ::lstat (chemin.getFullPathName().toRawUTF8(), &nomme) == 0 && memeFichier (ecrit, nomme))
        return true;
    raison = "le fichier temporaire « ";
    raison += chemin.getFileName().toStdString();
    raison += " » a disparu ou a été remplacé pendant l'écriture";
    return false;
}

bool Temporaire::installer (std::string& raison)
{
    if (!intact (raison))
        return false;
    if (::rename (chemin.getFullPathName().toRawUTF8(),
                  destination.getFullPathName().toRawUTF8()) != 0)
    {
        raison = texteErreur (errno);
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
    if (!temporaire.ouvert())
    {
        raison = temporaire.raison();
        return false;
    }
    temporaire.flux()->write (octets, taille); // the stream's end writes what it holds
    if (temporaire.echecEcriture())
    {
        raison = "écriture impossible : " + temporaire.raison();
        return false;
    }
    return temporaire.installer (raison);
}

} // namespace velouta
