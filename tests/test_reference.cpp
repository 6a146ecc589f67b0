// Every sample the engine and the processor put out, bit for bit, against fingerprints saved from
// a build known to be right (tests/donnees/empreintes.txt). Speed and tidying work must leave all
// of them as they were. After a change meant to alter the sound, rewrite the file with
// VELOUTA_EMPREINTES_ECRIRE=1 and say in the commit why the sound changed. Both builds of the
// engine's loop answer to the same file.

#include "Aides.h"
#include "AidesMoteur.h"
#include "Signaux.h"

#include "engine/Moteur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using aidesMoteur::Boucle;

// FNV-1a over the bit patterns: a NaN's payload or a zero's sign counts as a difference too.
class Empreinte
{
public:
    void ajouter (const float* x, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            uint32_t bits = 0;
            std::memcpy (&bits, x + i, sizeof bits);
            for (int octet = 0; octet < 4; ++octet)
                valeur = (valeur ^ ((bits >> (8 * octet)) & 0xffu)) * 0x100000001b3ull;
        }
    }
    void ajouter (const std::vector<float>& x) { ajouter (x.data(), (int)x.size()); }

    std::string texte() const
    {
        std::ostringstream s;
        s << std::hex << valeur;
        return s.str();
    }

private:
    uint64_t valeur = 0xcbf29ce484222325ull;
};

// Settings that move every few thousand samples, through every mode, the extremes and values
// the engine must clamp or replace.
velouta::Reglages reglagesNumero (int k)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<velouta::Reglages> suite {
        {},
        {-35.0f, 4000.0f, 12.0f, 1, false, -3.0f, 100.0f},
        {-50.0f, 12000.0f, 20.0f, 0, false, 6.0f, 60.0f},
        {-10.0f, 2000.0f, 3.5f, 0, true, 0.0f, 100.0f},
        {0.0f, 9000.0f, 0.0f, 1, false, -12.0f, 0.0f},
        {nan, nan, nan, 0, false, nan, nan},
        {-80.0f, 30000.0f, 50.0f, 1, true, 40.0f, 250.0f},
    };
    return suite[(size_t)k % suite.size()];
}

// A voice with sibilants, then a stretch of aberrant values, then digital silence.
std::vector<std::vector<float>> entree (int canaux, double fe, int n)
{
    std::vector<std::vector<float>> x;
    for (int c = 0; c < canaux; ++c)
    {
        auto v = signaux::voixCalme (n, fe, (uint32_t)(3 + c));
        const auto fort = signaux::bruitBande (3000.0, 0.45 * fe, fe, n, 0.2f, (uint32_t)(11 + c));
        for (int i = 0; i < n; ++i)
            v[(size_t)i] = 4.0f * v[(size_t)i] + ((i / 4000) % 3 == 1 ? fort[(size_t)i] : 0.0f);
        const float aberrants[] = {std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   1.0e30f,
                                   1.0e-40f,
                                   -0.0f};
        for (int i = n / 2; i < n / 2 + 600; i += 37)
            v[(size_t)i] = aberrants[(size_t)(i % 6)];
        std::fill (v.begin() + (std::ptrdiff_t) (3 * n / 4), v.end(), 0.0f);
        x.push_back (std::move (v));
    }
    return x;
}

struct Cas
{
    int canaux;
    double fe;
};

const std::vector<Cas> cas {{1, 22050.0},
                            {2, 22050.0},
                            {1, 44100.0},
                            {2, 44100.0},
                            {1, 48000.0},
                            {2, 48000.0},
                            {1, 96000.0},
                            {2, 96000.0},
                            {2, 192000.0}};

std::string nomDuCas (const std::string& quoi, const Cas& c)
{
    return quoi + "." + std::to_string (c.canaux) + "." + std::to_string ((int)c.fe);
}

// The engine fed in blocks of awkward sizes, its settings changing under it, all three per-sample
// outputs asked for.
std::string empreinteMoteur (const Cas& c, Boucle boucle)
{
    const int n = (int)(1.5 * c.fe);
    auto x = entree (c.canaux, c.fe, n);
    velouta::Moteur moteur;
    moteur.vouloirBoucle (boucle);
    moteur.preparer (c.fe);
    EXPECT_EQ (moteur.boucle(), boucle) << nomDuCas ("moteur", c);
    Empreinte e;
    const int tailles[] = {1, 7, 64, 511, 1024, 2000, 333};
    std::vector<float> reduction (2000), energie (2000), ecart (2000);
    std::vector<double> rapport (2000);
    int ecartsDifferents = 0;
    for (int debut = 0, k = 0; debut < n; ++k)
    {
        const int m = std::min (tailles[k % 7], n - debut);
        float* voies[2] = {x[0].data() + debut, x.back().data() + debut};
        moteur.traiter (voies,
                        c.canaux,
                        m,
                        reglagesNumero (debut / 3000),
                        reduction.data(),
                        energie.data(),
                        ecart.data(),
                        rapport.data());
        // The ratio the meters carry must give back the very level, bit for bit.
        for (int i = 0; i < m; ++i)
            ecartsDifferents += velouta::niveauDe (rapport[(size_t)i]) == ecart[(size_t)i] ? 0 : 1;
        for (int v = 0; v < c.canaux; ++v)
            e.ajouter (voies[v], m);
        e.ajouter (reduction.data(), m);
        e.ajouter (energie.data(), m);
        e.ajouter (ecart.data(), m);
        debut += m;
    }
    EXPECT_EQ (ecartsDifferents, 0) << nomDuCas ("moteur", c);
    return e.texte();
}

// The processor as a host drives it, its window open and its companion connected: its audio,
// the ring and the three histories it publishes, and the feed's accumulators.
std::string empreinteProcesseur (const Cas& c, Boucle boucle)
{
    const int n = (int)(1.5 * c.fe);
    auto x = entree (c.canaux, c.fe, n);
    auto p = aides::processeur (c.canaux, c.fe, 512, boucle);
    aides::suivreLesMesures (*p);
    EXPECT_EQ (p->boucle(), boucle) << nomDuCas ("processeur", c);
    p->passerHorsLigne();
    Empreinte e;
    juce::MidiBuffer midi;
    for (int debut = 0, k = 0; debut < n; ++k)
    {
        const int m = std::min (512, n - debut);
        const auto r = reglagesNumero (debut / 3000);
        // Automation stays within each parameter's range; the engine's own clamping is the
        // engine case's business.
        const auto dansLaPlage = [&p] (const char* id, float v)
        {
            const auto plage = p->parametres().getParameterRange (id).getRange();
            return std::isfinite (v) ? plage.clipValue (v) : plage.getStart();
        };
        aides::regler (*p, "seuil", dansLaPlage ("seuil", r.seuil));
        aides::regler (*p, "mode", (float)r.mode);
        juce::AudioBuffer<float> tampon (c.canaux, m);
        for (int v = 0; v < c.canaux; ++v)
            tampon.copyFrom (v, 0, x[(size_t)v].data() + debut, m);
        if (k % 5 == 4)
            p->processBlockBypassed (tampon, midi);
        else
            p->processBlock (tampon, midi);
        for (int v = 0; v < c.canaux; ++v)
            e.ajouter (tampon.getReadPointer (v), m);
        debut += m;
    }
    // The saved fingerprints read the ring, then each history whole, slot after slot.
    const auto& mesures = p->mesures();
    for (int i = 0; i < velouta::Mesures::tailleAnneau; ++i)
    {
        const float v = mesures.echantillon (i);
        e.ajouter (&v, 1);
    }
    for (const auto champ : {&velouta::Mesures::Pas::ecart,
                             &velouta::Mesures::Pas::reduction,
                             &velouta::Mesures::Pas::entree})
        for (int k = 0; k < velouta::Mesures::tailleHistorique; ++k)
        {
            const float v = mesures.pas (k).*champ;
            e.ajouter (&v, 1);
        }
    const auto a = mesures.lire();
    const float totaux[] = {a.creteReduction,
                            (float)a.sommeReduction,
                            (float)a.sommeEnergie,
                            (float)a.nbEchantillons,
                            (float)mesures.positionAnneau(),
                            (float)mesures.positionHistorique()};
    e.ajouter (totaux, 6);
    return e.texte();
}

const char* const fichierEmpreintes = VELOUTA_DONNEES "/empreintes.txt";

std::map<std::string, std::string> lireEmpreintes()
{
    std::map<std::string, std::string> m;
    std::ifstream f (fichierEmpreintes);
    std::string nom, valeur;
    while (f >> nom >> valeur)
        m[nom] = valeur;
    return m;
}

class Reference : public aidesMoteur::ParBoucle
{
};

TEST_P (Reference, ChaqueEchantillonCommeLeSonEnregistre)
{
    std::map<std::string, std::string> calculees;
    for (const auto& c : cas)
    {
        calculees[nomDuCas ("moteur", c)] = empreinteMoteur (c, GetParam());
        calculees[nomDuCas ("processeur", c)] = empreinteProcesseur (c, GetParam());
    }

    // The baseline run rewrites the file; the AVX run, after it, is then held to what it wrote.
    if (std::getenv ("VELOUTA_EMPREINTES_ECRIRE") != nullptr && GetParam() == Boucle::base)
    {
        std::ofstream f (fichierEmpreintes);
        for (const auto& [nom, valeur] : calculees)
            f << nom << ' ' << valeur << '\n';
        GTEST_SKIP() << "empreintes réécrites dans " << fichierEmpreintes;
    }
    const auto enregistrees = lireEmpreintes();
    ASSERT_EQ (enregistrees.size(), calculees.size()) << fichierEmpreintes;
    for (const auto& [nom, valeur] : calculees)
        EXPECT_EQ (valeur, enregistrees.at (nom)) << nom;
}

INSTANTIATE_TEST_SUITE_P (,
                          Reference,
                          testing::Values (Boucle::base, Boucle::avx),
                          aidesMoteur::nomDeBoucle);

} // namespace
