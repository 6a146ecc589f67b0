// A test build of the VST3 bundle: the shipped bundle's shared code and wrapper, plus the faults
// below, each armed by VELOUTA_FAUTE in the host's environment, so that the tests can show they
// catch them:
//   allocation    every setting the host automates allocates, on the thread that applies it
//                 (in a VST3 host, the audio thread, inside the process call);
//   dechargement  the module crashes as it unloads (or as the host exits with it loaded);
//   memoire       the module reads a freed block as it loads (a memory checker must see it).

#include "formats/Creation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
bool armee (const char* faute)
{
    const char* valeur = std::getenv ("VELOUTA_FAUTE");
    return valeur != nullptr && std::strcmp (valeur, faute) == 0;
}

struct Allocatrice final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override
    {
        auto octets = std::make_unique<char[]> (64);
        puits = octets.get();
    }
    void parameterGestureChanged (int, bool) override {}

    static inline void* volatile puits = nullptr;
};

Allocatrice allocatrice;

// Through volatile pointers, so that the compiler keeps the faulty read as written.
int* volatile libere = nullptr;
volatile int lu = 0;

struct Fautes
{
    Fautes()
    {
        if (armee ("memoire"))
        {
            auto* bloc = new int[4] {};
            libere = bloc;
            delete[] bloc;
            lu = libere[1];
        }
        // Hosts instantiate on the thread that loads the module.
        if (armee ("allocation"))
            velouta::surCreationProcesseur = [] (juce::AudioProcessor& processeur)
            {
                for (auto* parametre : processeur.getParameters())
                    parametre->addListener (&allocatrice);
            };
    }

    ~Fautes()
    {
        if (!armee ("dechargement"))
            return;
        std::fputs ("Velouta (build de test) : plantage voulu au déchargement\n", stderr);
        volatile int* nulle = nullptr;
        *nulle = 1;
    }
};

Fautes fautes;
} // namespace
