// The built bundle, hosted through the framework's own hosting, must not touch the heap on the
// audio thread: an allocation or a release can take the allocator's lock and stall the host. The
// processor's own test cannot see what the format wrappers do around it; this host counts every
// malloc-family call (operator new included: it comes through malloc) that its audio thread makes
// during process calls, in every layout the bundle accepts, at each rate and block size that
// validators use, with a parameter automated on every block and the editor closed, then open.
// Each call is told apart by its stack:
//   - the plug-in's: any frame in the bundle's module. Any one fails the run, with its backtrace;
//   - the dynamic loader's: glibc gives a module's thread-local variables their block on the first
//     touch by each thread (the framework's VST3 wrapper keeps one, touched when a setting
//     changes), once per thread and module: shown, and more than once per audio thread fails;
//   - the host's own (the framework's hosting code in this program): shown, not ours to judge.
//
// Usage: velouta-allocations vst3|lv2 <bundle>

#include "tools/HoteJuce.h"
#include "tools/MaisonVide.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

// The malloc family, counted on the thread that asked for it and passed to the C library.
// These definitions stand in front of the C library's for the whole process, the plug-in's
// module included, because the executable comes first in the symbol search.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
enum class Origine
{
    plugin,
    chargeur,
    hote,
    nb
};

constinit thread_local bool compter = false;
constinit thread_local bool dansLeCompteur = false;
std::array<std::atomic<long>, (size_t)Origine::nb> nbAppels {};
std::atomic<int> pilesAMontrer {3};

Origine origine (void* const* cadres, int n)
{
    auto resultat = Origine::hote;
    for (int i = 0; i < n; ++i)
    {
        Dl_info info {};
        if (dladdr (cadres[i], &info) == 0)
            continue;
        if (info.dli_sname != nullptr && std::strcmp (info.dli_sname, "__tls_get_addr") == 0)
            return Origine::chargeur;
        if (info.dli_fname != nullptr && std::strstr (info.dli_fname, "Velouta.so") != nullptr)
            resultat = Origine::plugin;
    }
    return resultat;
}

void noter()
{
    if (!compter || dansLeCompteur)
        return;
    dansLeCompteur = true;
    void* cadres[32];
    const int n = backtrace (cadres, 32);
    const auto o = origine (cadres, n);
    nbAppels[(size_t)o].fetch_add (1);
    if (o == Origine::plugin && pilesAMontrer.fetch_sub (1) > 0)
    {
        std::fputs ("  appel au tas du plug-in sur le fil audio :\n", stderr);
        backtrace_symbols_fd (cadres, n, 2);
    }
    dansLeCompteur = false;
}
} // namespace

extern "C"
{
    void* malloc (size_t n)
    {
        noter();
        return __libc_malloc (n);
    }
    void* calloc (size_t n, size_t t)
    {
        noter();
        return __libc_calloc (n, t);
    }
    void* realloc (void* p, size_t n)
    {
        noter();
        return __libc_realloc (p, n);
    }
    void* memalign (size_t a, size_t n)
    {
        noter();
        return __libc_memalign (a, n);
    }
    void* aligned_alloc (size_t a, size_t n)
    {
        noter();
        return __libc_memalign (a, n);
    }
    int posix_memalign (void** p, size_t a, size_t n)
    {
        noter();
        *p = __libc_memalign (a, n);
        return *p == nullptr ? 12 /* ENOMEM */ : 0;
    }
    void free (void* p)
    {
        if (p != nullptr)
            noter();
        __libc_free (p);
    }
}

namespace
{
constexpr double frequences[] = {44100.0, 48000.0, 96000.0};
constexpr int tailles[] = {64, 128, 256, 512, 1024};
constexpr int blocsParEtat = 24;

struct Bilan
{
    long configurations = 0, blocs = 0, filsAudio = 0;
    std::array<long, (size_t)Origine::nb> appels {};
    bool chargementRate = false;
};

// A host's audio thread: one for the life of an instance, running the calls it is handed while
// the message thread keeps the editor's timers and repaints going.
class FilAudio
{
public:
    FilAudio()
        : fil ([this] { boucler(); })
    {
    }

    ~FilAudio()
    {
        executer ({});
        fil.join();
    }

    // An empty call ends the thread.
    void executer (std::function<void()> appel)
    {
        const bool fin = !appel;
        {
            const std::lock_guard<std::mutex> garde (verrou);
            travail = std::move (appel);
            fait = false;
            aFaire = true;
        }
        condition.notify_all();
        while (!fin && !estFait())
            tourner (2);
    }

private:
    bool estFait()
    {
        const std::lock_guard<std::mutex> garde (verrou);
        return fait;
    }

    void boucler()
    {
        for (;;)
        {
            std::unique_lock<std::mutex> attente (verrou);
            condition.wait (attente, [this] { return aFaire; });
            aFaire = false;
            auto appel = std::move (travail);
            attente.unlock();
            if (!appel)
                return;
            appel();
            const std::lock_guard<std::mutex> garde (verrou);
            fait = true;
        }
    }

    std::mutex verrou;
    std::condition_variable condition;
    std::function<void()> travail;
    bool aFaire = false, fait = false;
    std::thread fil;
};

// Blocks of a voice-like signal, a host automation point before each (outside the count, as a
// host writes its automation before calling the plug-in), and the heap calls made during the
// process calls alone, by origin.
std::array<long, (size_t)Origine::nb>
traiter (juce::AudioPluginInstance& plugin, int canaux, int taille, int numero)
{
    std::array<long, (size_t)Origine::nb> appels {};
    juce::AudioBuffer<float> buffer (canaux, taille);
    juce::MidiBuffer midi;
    juce::Random hasard (numero);
    auto& parametres = plugin.getParameters();
    for (int b = 0; b < blocsParEtat; ++b)
    {
        for (int c = 0; c < canaux; ++c)
            for (int i = 0; i < taille; ++i)
                buffer.setSample (
                    c, i, 0.3f * std::sin (0.02f * (float)i) + 0.1f * (hasard.nextFloat() - 0.5f));
        parametres[(b + numero) % parametres.size()]->setValueNotifyingHost (hasard.nextFloat());
        std::array<long, (size_t)Origine::nb> avant {};
        for (size_t o = 0; o < avant.size(); ++o)
            avant[o] = nbAppels[o].load();
        compter = true;
        plugin.processBlock (buffer, midi);
        compter = false;
        for (size_t o = 0; o < avant.size(); ++o)
            appels[o] += nbAppels[o].load() - avant[o];
    }
    return appels;
}

bool poserDisposition (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& canaux)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (canaux);
    buses.outputBuses.add (canaux);
    return plugin.setBusesLayout (buses);
}

void noterConfiguration (const juce::String& nom,
                         const std::array<long, (size_t)Origine::nb>& appels,
                         Bilan& bilan)
{
    ++bilan.configurations;
    bilan.blocs += blocsParEtat;
    for (size_t o = 0; o < appels.size(); ++o)
        bilan.appels[o] += appels[o];
    const auto duPlugin = appels[(size_t)Origine::plugin];
    if (duPlugin != 0)
        std::printf ("ÉCHEC : %s : %ld appels au tas du plug-in pendant le traitement\n",
                     nom.toRawUTF8(),
                     duPlugin);
}

void essayerUneDisposition (const HoteJuce& hote,
                            const juce::AudioChannelSet& disposition,
                            Bilan& bilan)
{
    juce::String erreur;
    auto plugin = hote.creer (frequences[0], tailles[0], erreur);
    if (plugin == nullptr)
    {
        std::printf ("ÉCHEC : chargement impossible : %s\n", erreur.toRawUTF8());
        bilan.chargementRate = true;
        return;
    }
    if (!poserDisposition (*plugin, disposition))
        return; // a layout the bundle does not offer (the LV2's ports are stereo)

    FilAudio audio;
    ++bilan.filsAudio;
    for (double fe : frequences)
        for (int taille : tailles)
        {
            plugin->prepareToPlay (fe, taille);
            std::unique_ptr<juce::AudioProcessorEditor> editeur;
            for (bool ouvert : {false, true})
            {
                if (ouvert)
                {
                    tolererErreursX();
                    editeur.reset (plugin->createEditorIfNeeded());
                }
                std::array<long, (size_t)Origine::nb> appels {};
                const int numero = (int)bilan.configurations;
                audio.executer (
                    [&] { appels = traiter (*plugin, disposition.size(), taille, numero); });
                noterConfiguration (
                    hote.nomFormat + ", " + disposition.getDescription() + ", " +
                        juce::String (fe, 0) + " Hz, blocs de " + juce::String (taille) +
                        juce::String::fromUTF8 (ouvert ? ", éditeur ouvert" : ", éditeur fermé"),
                    appels,
                    bilan);
            }
            fermer (editeur);
            plugin->releaseResources();
        }
}

int lancer (const juce::String& nomFormat, const juce::File& bundle)
{
    juce::String erreur;
    const auto hote = trouverPlugin (nomFormat, bundle, erreur);
    if (!hote)
    {
        std::printf ("ÉCHEC : %s\n", erreur.toRawUTF8());
        return 1;
    }
    Bilan bilan;
    for (const auto& disposition : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
        essayerUneDisposition (*hote, disposition, bilan);

    const auto duPlugin = bilan.appels[(size_t)Origine::plugin];
    const auto duChargeur = bilan.appels[(size_t)Origine::chargeur];
    std::printf ("velouta-allocations : %s, %ld configurations, %ld blocs sur %ld fils audio : "
                 "%ld appels au tas du plug-in, %ld du chargeur dynamique (stockage par fil), "
                 "%ld de l'hôte\n",
                 hote->nomFormat.toRawUTF8(),
                 bilan.configurations,
                 bilan.blocs,
                 bilan.filsAudio,
                 duPlugin,
                 duChargeur,
                 bilan.appels[(size_t)Origine::hote]);
    if (duChargeur > bilan.filsAudio)
        std::printf ("ÉCHEC : le chargeur dynamique a alloué %ld fois pour %ld fils audio\n",
                     duChargeur,
                     bilan.filsAudio);
    const bool reussi = duPlugin == 0 && duChargeur <= bilan.filsAudio &&
                        bilan.configurations > 0 && !bilan.chargementRate;
    return reussi ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const MaisonVide maison;
    if (argc != 3)
    {
        std::fprintf (stderr, "Usage : velouta-allocations vst3|lv2 <bundle>\n");
        return 2;
    }
    // backtrace() loads its unwinder on first use, through the heap: done here, not on the
    // audio thread.
    void* cadre[1];
    backtrace (cadre, 1);

    juce::ScopedJuceInitialiser_GUI juce;
    return lancer (argv[1], juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
}
