// The audio callback must never touch the heap: an allocation or a release can take a lock inside
// the allocator and stall the host's audio thread. This file replaces the global operator new and
// delete for the whole test binary; they count only on a thread that has switched counting on,
// so allocations made by other threads or outside the watched calls go through untouched.

#include "Signaux.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace
{
constinit thread_local bool compter = false;
std::atomic<long> nbAllocations {0};
std::atomic<long> nbLiberations {0};

void* allouer (std::size_t taille) noexcept
{
    if (compter)
        nbAllocations.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (taille == 0 ? 1 : taille);
}

void* allouerAligne (std::size_t taille, std::align_val_t alignement) noexcept
{
    if (compter)
        nbAllocations.fetch_add (1, std::memory_order_relaxed);
    const auto a = std::max (static_cast<std::size_t> (alignement), sizeof (void*));
    void* p = nullptr;
    return posix_memalign (&p, a, taille == 0 ? 1 : taille) == 0 ? p : nullptr;
}

void* allouerOuLancer (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void liberer (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (compter)
        nbLiberations.fetch_add (1, std::memory_order_relaxed);
    std::free (p);
}

// Counts what the calling thread does with the heap while it lives.
class Comptage
{
public:
    Comptage()
        : allocationsAvant (nbAllocations.load())
        , liberationsAvant (nbLiberations.load())
    {
        compter = true;
    }

    ~Comptage() { compter = false; }

    long allocations() const { return nbAllocations.load() - allocationsAvant; }
    long liberations() const { return nbLiberations.load() - liberationsAvant; }

private:
    long allocationsAvant, liberationsAvant;
};
} // namespace

void* operator new (std::size_t n)
{
    return allouerOuLancer (allouer (n));
}
void* operator new[] (std::size_t n)
{
    return allouerOuLancer (allouer (n));
}
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    return allouer (n);
}
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    return allouer (n);
}
void* operator new (std::size_t n, std::align_val_t a)
{
    return allouerOuLancer (allouerAligne (n, a));
}
void* operator new[] (std::size_t n, std::align_val_t a)
{
    return allouerOuLancer (allouerAligne (n, a));
}
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allouerAligne (n, a);
}
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allouerAligne (n, a);
}

void operator delete (void* p) noexcept
{
    liberer (p);
}
void operator delete[] (void* p) noexcept
{
    liberer (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    liberer (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    liberer (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    liberer (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    liberer (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    liberer (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    liberer (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    liberer (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    liberer (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    liberer (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    liberer (p);
}

namespace
{
struct alignas (64) Aligne
{
    float valeurs[16];
};

// Storing each pointer here keeps the compiler from eliding a new/delete pair.
void* volatile puits = nullptr;

// Without this, a counter that never counts would let the real test pass on nothing.
TEST (Allocations, LeCompteurVoitChaqueFormeDAllocation)
{
    long allocations = 0, liberations = 0;
    {
        Comptage comptage;
        std::vector<float> v (100);
        puits = v.data();
        auto* tableau = new int[3];
        puits = tableau;
        delete[] tableau;
        auto* aligne = new Aligne;
        puits = aligne;
        delete aligne;
        auto* sansException = new (std::nothrow) double;
        puits = sansException;
        delete sansException;
        allocations = comptage.allocations();
        liberations = comptage.liberations();
    }
    EXPECT_EQ (allocations, 4);
    EXPECT_EQ (liberations, 3); // the vector is released after counting stops

    // Outside a counting scope, the heap is used without being counted.
    const long avant = nbAllocations.load();
    std::vector<float> libre (100);
    puits = libre.data();
    EXPECT_EQ (nbAllocations.load(), avant);
}

// The sizes a host may send: single samples, odd counts, either side of the processor's internal
// chunk, and the largest size announced to prepareToPlay.
constexpr int taillesBloc[] = {1, 2, 7, 64, 512, 1023, 1024, 1025, 3000, 4096};
constexpr int tailleMax = 4096;
constexpr double frequenceEchantillonnage = 48000.0;

// Runs every size through processBlock then processBlockBypassed, with a new setting before each
// call so that the engine keeps gliding, and checks that none of the calls touched the heap.
void traiterSansTas (VeloutaProcessor& processeur, int canaux, const std::vector<float>& voix)
{
    juce::AudioBuffer<float> buffer (canaux, tailleMax);
    juce::MidiBuffer midi;
    auto& parametres = processeur.getParameters();
    juce::Random hasard (7);
    size_t position = 0;
    int numeroBloc = 0;

    for (int n : taillesBloc)
    {
        for (bool contourne : {false, true})
        {
            SCOPED_TRACE ("bloc de " + std::to_string (n) + (contourne ? " contourne" : ""));
            parametres[numeroBloc % parametres.size()]->setValueNotifyingHost (hasard.nextFloat());
            ++numeroBloc;

            buffer.setSize (canaux, n, false, false, true);
            for (int c = 0; c < canaux; ++c)
                buffer.copyFrom (c, 0, voix.data() + position, n);
            position += (size_t)n;

            const int anneauAvant = processeur.mesures().positionAnneau();
            long allocations = 0, liberations = 0;
            {
                Comptage comptage;
                if (contourne)
                    processeur.processBlockBypassed (buffer, midi);
                else
                    processeur.processBlock (buffer, midi);
                allocations = comptage.allocations();
                liberations = comptage.liberations();
            }
            EXPECT_EQ (allocations, 0);
            EXPECT_EQ (liberations, 0);
            // The whole audio path ran, up to the ring the display reads.
            EXPECT_EQ (processeur.mesures().positionAnneau() - anneauAvant, n);
        }
    }
}

TEST (Allocations, LeTraitementNAlloueNiNeLibereRien)
{
    int totalEchantillons = 0;
    for (int n : taillesBloc)
        totalEchantillons += 2 * n;

    // A voice-like signal: a loud fundamental with a sibilant band on top, so that detection,
    // reduction and the meters all have work to do.
    auto voix =
        signaux::bruitBande (4500.0, 9000.0, frequenceEchantillonnage, totalEchantillons, 0.2f);
    const auto fondamentale =
        signaux::sinus (180.0, frequenceEchantillonnage, totalEchantillons, 0.3f);
    for (size_t i = 0; i < voix.size(); ++i)
        voix[i] += fondamentale[i];

    for (const auto& disposition : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
    {
        // The automatic setting's capture adds a copy of every block to the audio path.
        for (bool capture : {false, true})
        {
            SCOPED_TRACE (disposition.getDescription().toStdString() +
                          (capture ? ", capture en cours" : ""));
            VeloutaProcessor processeur;
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add (disposition);
            buses.outputBuses.add (disposition);
            ASSERT_TRUE (processeur.setBusesLayout (buses));
            processeur.prepareToPlay (frequenceEchantillonnage, tailleMax);
            // Everything the audio path can feed is followed: the ring, the accumulators.
            processeur.mesures().suivre (velouta::Mesures::fluxAnneau |
                                         velouta::Mesures::fluxSommes);
            if (capture)
            {
                processeur.autoReglage().basculer (processeur.parametres());
                ASSERT_TRUE (processeur.autoReglage().ecouteEnCours());
            }

            traiterSansTas (processeur, disposition.size(), voix);

            if (capture)
            {
                EXPECT_EQ (processeur.autoReglage().echantillonsCaptures(), totalEchantillons);
            }
        }
    }
}
} // namespace
