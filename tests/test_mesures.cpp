// The measurements the audio thread publishes: ring alignment, 10 ms history steps, the feed's
// accumulators and their guards, counter wrap-around, and lock-free collection under load.

#include "Aides.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <thread>

namespace
{
void traiter (VeloutaProcessor& p, std::vector<float> mono, bool contourne = false)
{
    juce::AudioBuffer<float> b (1, (int)mono.size());
    b.copyFrom (0, 0, mono.data(), (int)mono.size());
    juce::MidiBuffer midi;
    if (contourne)
        p.processBlockBypassed (b, midi);
    else
        p.processBlock (b, midi);
}

// A processor whose ring and accumulators are followed, as a window and a companion follow them.
std::unique_ptr<VeloutaProcessor> suivi (int canaux, double fe, int bloc = 512)
{
    auto p = aides::processeur (canaux, fe, bloc);
    aides::suivreLesMesures (*p);
    return p;
}

constexpr int tout = velouta::Mesures::fluxAnneau | velouta::Mesures::fluxSommes;

// One block through a store, as the processor hands it over: the input, then the engine's three
// per-sample outputs.
void passer (velouta::Mesures& m,
             const std::vector<float>& entree,
             const std::vector<float>& reduction,
             const std::vector<float>& energie,
             const std::vector<double>& rapport)
{
    const int n = (int)entree.size();
    auto totaux = m.debuterBloc();
    m.mesurer (entree.data(), reduction.data(), energie.data(), rapport.data(), n, totaux);
    m.publier (totaux, n);
}
} // namespace

TEST (Mesures, AvantToutSonLHistoriqueEstNeutre)
{
    VeloutaProcessor p;
    const auto& m = p.mesures();
    EXPECT_EQ (m.positionHistorique(), 0);
    EXPECT_EQ (m.positionAnneau(), 0);
    for (int k = 0; k < velouta::Mesures::tailleHistorique; ++k)
    {
        const auto pas = m.pas (k);
        ASSERT_EQ (pas.ecart, -100.0f);
        ASSERT_EQ (pas.reduction, 0.0f);
        ASSERT_EQ (pas.entree, 0.0f);
    }
    for (int i = 0; i < velouta::Mesures::tailleAnneau; ++i)
        ASSERT_EQ (m.echantillon (i), 0.0f);
}

TEST (Mesures, UneImpulsionArriveDansLAnneauAvecLaLatence)
{
    for (const double fe : {44100.0, 48000.0, 96000.0})
    {
        auto p = suivi (1, fe);
        const int latence = p->getLatencySamples();
        traiter (*p, signaux::impulsion (512, 100, 0.8f));
        EXPECT_EQ (p->mesures().positionAnneau(), 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (p->mesures().echantillon (i), i == 100 + latence ? 0.8f : 0.0f) << i;
    }
}

TEST (Mesures, PasDeDixMillisecondesAvecReport)
{
    // 480 samples a step at 48 kHz: a 512-sample block completes one and carries 32, so the
    // next step completes 448 samples later.
    auto p = suivi (1, 48000.0);
    traiter (*p, signaux::bruit (512, 0.5f));
    EXPECT_EQ (p->mesures().positionHistorique(), 1);
    traiter (*p, signaux::bruit (447, 0.5f));
    EXPECT_EQ (p->mesures().positionHistorique(), 1);
    traiter (*p, signaux::bruit (1, 0.5f));
    EXPECT_EQ (p->mesures().positionHistorique(), 2);

    auto q = suivi (1, 44100.0);
    traiter (*q, signaux::bruit (441 * 3, 0.5f));
    EXPECT_EQ (q->mesures().positionHistorique(), 3);
}

TEST (Mesures, LesHistoriquesSuiventLeSignal)
{
    // A loud sibilant band: the steps record its peak, its level and the reduction applied.
    auto p = suivi (1, 48000.0);
    aides::regler (*p, "seuil", -30.0f);
    traiter (*p, signaux::bruitBande (7000.0, 14000.0, 48000.0, 4800, 0.2f, 3));
    ASSERT_EQ (p->mesures().positionHistorique(), 10);
    const auto derniere = p->mesures().pas (9);
    EXPECT_GT (derniere.reduction, 4.0f);
    EXPECT_LE (derniere.reduction, 8.0f);
    EXPECT_GT (derniere.ecart, -3.0f);
    EXPECT_GT (derniere.entree, 0.3f);
    const auto totaux = p->mesures().lire();
    EXPECT_GT (totaux.creteReduction, 4.0f);
    EXPECT_EQ (totaux.nbEchantillons, 4800);
    EXPECT_GT (totaux.sommeEnergie, 0.0);
    EXPECT_NEAR (totaux.sommeReduction / 4800.0, 6.0, 2.5);
}

TEST (Mesures, UneEnergieNaNNeToucheAucunAccumulateur)
{
    velouta::Mesures m;
    m.preparer (72, 48000.0);
    m.suivre (tout);
    std::vector<float> entree (600, 0.25f), reduction (600, 3.0f), energie (600, 0.01f);
    std::vector<double> rapport (600, 0.25);
    energie[300] = std::numeric_limits<float>::quiet_NaN();

    passer (m, entree, reduction, energie, rapport);

    const auto rien = m.lire();
    EXPECT_EQ (rien.sommeReduction, 0.0);
    EXPECT_EQ (rien.sommeEnergie, 0.0);
    EXPECT_EQ (rien.creteReduction, 0.0f);
    EXPECT_EQ (rien.nbEchantillons, 0);
    EXPECT_EQ (m.positionAnneau(), 600);
    EXPECT_EQ (m.positionHistorique(), 1);
    EXPECT_EQ (m.pas (0).reduction, 3.0f);
    EXPECT_EQ (m.pas (0).ecart, velouta::niveauDe (0.25));

    // The same block without the NaN is counted in full.
    energie[300] = 0.01f;
    passer (m, entree, reduction, energie, rapport);
    const auto compte = m.lire();
    EXPECT_EQ (compte.nbEchantillons, 600);
    EXPECT_DOUBLE_EQ (compte.sommeReduction, 1800.0);
    EXPECT_EQ (compte.creteReduction, 3.0f);
}

TEST (Mesures, LesAccumulateursComptentTantQuIlsSontSuivis)
{
    // Nobody reads them between a companion's visits: they count from the block that sees a
    // follower, for as long as one is left.
    velouta::Mesures m;
    m.preparer (0, 48000.0);
    const auto bloc = [&m] (size_t n)
    {
        passer (m,
                std::vector (n, 0.5f),
                std::vector (n, 2.0f),
                std::vector (n, 0.25f),
                std::vector (n, 0.1));
    };
    bloc (300);
    EXPECT_EQ (m.lire().nbEchantillons, 0);
    m.suivre (velouta::Mesures::fluxSommes);
    m.suivre (velouta::Mesures::fluxSommes);
    m.lacher (velouta::Mesures::fluxSommes);
    bloc (200);
    m.lacher (velouta::Mesures::fluxSommes);
    bloc (100);
    const auto a = m.lire();
    EXPECT_EQ (a.nbEchantillons, 200);
    EXPECT_EQ (a.sommeReduction, 400.0);
    EXPECT_EQ (a.sommeEnergie, 50.0);
    EXPECT_EQ (a.creteReduction, 2.0f);
    // The history never stops: its steps went on all along.
    EXPECT_EQ (m.positionHistorique(), 1);
}

TEST (Mesures, LaPriseVideLesCinqAccumulateursLaLectureLesLaisse)
{
    // One block on its own store, no feed: every accumulator holds something the take must
    // return once and then clear.
    velouta::Mesures m;
    m.preparer (0, 48000.0);
    m.suivre (tout);
    m.noterEntree (0.5f);
    std::vector<float> entree (100, 0.5f), reduction (100, 2.0f), energie (100, 0.25f);
    std::vector<double> rapport (100, 0.1);
    reduction[40] = 5.0f;
    passer (m, entree, reduction, energie, rapport);

    const velouta::Mesures::Accumulateurs bloc {0.5f, 5.0f, 99 * 2.0 + 5.0, 100 * 0.25, 100};
    const velouta::Mesures::Accumulateurs vide;
    const auto verifier = [] (const velouta::Mesures::Accumulateurs& lu,
                              const velouta::Mesures::Accumulateurs& attendu,
                              const char* quand)
    {
        EXPECT_EQ (lu.creteEntree, attendu.creteEntree) << quand;
        EXPECT_EQ (lu.creteReduction, attendu.creteReduction) << quand;
        EXPECT_DOUBLE_EQ (lu.sommeReduction, attendu.sommeReduction) << quand;
        EXPECT_DOUBLE_EQ (lu.sommeEnergie, attendu.sommeEnergie) << quand;
        EXPECT_EQ (lu.nbEchantillons, attendu.nbEchantillons) << quand;
    };
    verifier (m.lire(), bloc, "lu");
    verifier (m.lire(), bloc, "relu");
    verifier (m.prendre(), bloc, "pris");
    verifier (m.lire(), vide, "lu apres la prise");
    verifier (m.prendre(), vide, "repris");
    // Activity is no accumulator: the feed reads it on every pass.
    EXPECT_GT (m.derniereActiviteMs(), 0.0);
}

TEST (Mesures, UneEntreeNonFinieEstRangeeCommeZero)
{
    auto p = suivi (1, 48000.0);
    auto x = signaux::sinus (500.0, 48000.0, 960, 0.5f);
    x[10] = std::numeric_limits<float>::quiet_NaN();
    x[11] = std::numeric_limits<float>::infinity();
    x[500] = -std::numeric_limits<float>::infinity();
    traiter (*p, x);
    const int latence = p->getLatencySamples();
    for (const int i : {10, 11, 500})
        EXPECT_EQ (p->mesures().echantillon (i + latence), 0.0f) << i;
    for (int i = 0; i < velouta::Mesures::tailleAnneau; ++i)
        ASSERT_TRUE (std::isfinite (p->mesures().echantillon (i)));
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE (std::isfinite (p->mesures().pas (k).entree));

    // A step handed in whole keeps the same guarantee.
    p->mesures().ajouterPas ({-6.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ (p->mesures().pas (2).entree, 0.0f);
    EXPECT_EQ (p->mesures().pas (2).reduction, 2.0f);
}

TEST (Mesures, ContourneLesMesuresAvancentSansMarquerDActivite)
{
    auto p = suivi (1, 48000.0);
    traiter (*p, signaux::bruit (960, 0.5f), true);
    EXPECT_EQ (p->mesures().derniereActiviteMs(), 0.0);
    EXPECT_EQ (p->mesures().lire().creteEntree, 0.0f);
    EXPECT_EQ (p->mesures().positionHistorique(), 2);
    EXPECT_EQ (p->mesures().lire().nbEchantillons, 960);
    EXPECT_GT (p->mesures().lire().sommeEnergie, 0.0);

    // Activity is stamped only above a peak of 0.001.
    traiter (*p, std::vector<float> (480, 0.001f));
    EXPECT_EQ (p->mesures().derniereActiviteMs(), 0.0);
    EXPECT_EQ (p->mesures().lire().creteEntree, 0.001f);
    const double avant = juce::Time::getMillisecondCounterHiRes();
    traiter (*p, std::vector<float> (480, 0.0011f));
    EXPECT_GE (p->mesures().derniereActiviteMs(), avant);
}

TEST (Mesures, LesCompteursRepartentSansCassure)
{
    auto p = suivi (1, 48000.0);
    const int debutAnneau = 0x3FFFFFFF - 9;
    p->mesures().reprendre (debutAnneau, std::numeric_limits<int>::max() - 1);
    traiter (*p, std::vector<float> (1440, 0.0f));

    EXPECT_EQ (p->mesures().positionAnneau(), (debutAnneau + 1440) & 0x3FFFFFFF);
    // INT_MAX - 1 (slot 1022), INT_MAX (slot 1023), then 1024 (slot 0): the slots run on.
    EXPECT_EQ (p->mesures().positionHistorique(), 1025);

    // Ring slots follow the wrapped counter: an impulse lands where the masked count says.
    auto q = suivi (1, 48000.0);
    q->mesures().reprendre (0x3FFFFFFF - 4, 0);
    traiter (*q, signaux::impulsion (100, 0, 1.0f));
    const int attendu = (0x3FFFFFFF - 4 + q->getLatencySamples()) & 0x3FFFFFFF;
    EXPECT_EQ (q->mesures().echantillon (attendu & 8191), 1.0f);
}

TEST (Mesures, CollecteConcurrenteSansPerteNiDoublon)
{
    // The feed's exchange-and-reset races the audio thread's additions: whatever it takes plus
    // what remains must equal what was processed.
    // This test plays the feed's part itself, so the processor's own feed must not take a share.
    auto p = suivi (2, 48000.0, 2048);
    p->passerHorsLigne();
    aides::regler (*p, "seuil", -35.0f);
    const auto source = signaux::bruitBande (5000.0, 15000.0, 48000.0, 48000, 0.2f, 11);

    // Blocks of random sizes, reproducible, so a second processor can be fed the same.
    auto alimenter = [&source] (VeloutaProcessor& cible)
    {
        std::mt19937 gen (5);
        std::uniform_int_distribution<int> taille (1, 2048);
        juce::AudioBuffer<float> b (2, 2048);
        juce::MidiBuffer midi;
        int64_t total = 0;
        int position = 0;
        for (int bloc = 0; bloc < 6000; ++bloc)
        {
            const int n = taille (gen);
            if (position + n > (int)source.size())
                position = 0;
            b.setSize (2, n, false, false, true);
            b.copyFrom (0, 0, source.data() + position, n);
            b.copyFrom (1, 0, source.data() + position, n);
            cible.processBlock (b, midi);
            position += n;
            total += n;
        }
        return total;
    };

    std::atomic<bool> fini {false};
    int64_t traites = 0;
    std::thread audio (
        [&]
        {
            traites = alimenter (*p);
            fini = true;
        });

    int64_t echantillons = 0;
    double reduction = 0.0, energie = 0.0;
    float creteReduction = 0.0f;
    int collectes = 0;
    auto collecter = [&]
    {
        const auto a = p->mesures().prendre();
        creteReduction = std::max (creteReduction, a.creteReduction);
        reduction += a.sommeReduction;
        energie += a.sommeEnergie;
        echantillons += a.nbEchantillons;
    };
    while (!fini.load())
    {
        collecter();
        ++collectes;
        std::this_thread::yield();
    }
    audio.join();
    collecter();

    EXPECT_GT (collectes, 10);
    EXPECT_EQ (echantillons, traites);
    EXPECT_GT (creteReduction, 1.0f);

    // The same audio without concurrent collection gives the same sums (to rounding).
    auto temoin = suivi (2, 48000.0, 2048);
    temoin->passerHorsLigne();
    aides::regler (*temoin, "seuil", -35.0f);
    alimenter (*temoin);
    const auto attendu = temoin->mesures().lire();
    EXPECT_EQ (attendu.nbEchantillons, traites);
    EXPECT_NEAR (reduction, attendu.sommeReduction, 1.0e-9 * attendu.sommeReduction);
    EXPECT_NEAR (energie, attendu.sommeEnergie, 1.0e-9 * attendu.sommeEnergie);
}

namespace
{
// The measurements as they are defined, one sample after another: the input delayed by the
// latency goes to the ring (0 when it is not finite), each 10 ms step keeps its largest input
// magnitude, reduction and ratio, and the sums add every sample in order.
struct ModeleMesures
{
    ModeleMesures (int latence, int echantillonsParPas)
        : retard ((size_t)latence, 0.0f)
        , parPas (echantillonsParPas)
    {
    }

    void echantillon (float x, float reduction, float energie, double rapport)
    {
        if (!retard.empty())
        {
            retard.push_back (x);
            x = retard.front();
            retard.pop_front();
        }
        anneau[(size_t)(ecrits++ % velouta::Mesures::tailleAnneau)] = std::isfinite (x) ? x : 0.0f;
        if (std::abs (x) > enCours.entree)
            enCours.entree = std::abs (x);
        if (reduction > enCours.reduction)
            enCours.reduction = reduction;
        if (rapport > rapportMax)
            rapportMax = rapport;
        if (reduction > creteReduction)
            creteReduction = reduction;
        blocReduction += reduction;
        blocEnergie += energie;
        if (++compteur == parPas)
        {
            enCours.ecart = velouta::niveauDe (rapportMax);
            if (!std::isfinite (enCours.entree))
                enCours.entree = 0.0f;
            pas.push_back (enCours);
            enCours = {};
            rapportMax = 0.0;
            compteur = 0;
        }
    }

    // A block's sums are its own, then added to the totals.
    void finirBloc()
    {
        sommeReduction += blocReduction;
        sommeEnergie += blocEnergie;
        blocReduction = blocEnergie = 0.0;
    }

    std::deque<float> retard;
    const int parPas;
    std::array<float, velouta::Mesures::tailleAnneau> anneau {};
    int ecrits = 0;
    std::vector<velouta::Mesures::Pas> pas;
    velouta::Mesures::Pas enCours;
    double rapportMax = 0.0;
    int compteur = 0;
    float creteReduction = 0.0f;
    double blocReduction = 0.0, blocEnergie = 0.0, sommeReduction = 0.0, sommeEnergie = 0.0;
};
} // namespace

TEST (Mesures, QuelsQueSoientLesBlocsLeMagasinTientCeQueDitLeModele)
{
    // Blocks smaller and larger than the latency, than a step and than the ring's free run to
    // its end, and inputs with the odd NaN or infinity: the store must hold, to the bit, what
    // the sample-by-sample definition gives. The history always; the ring and the accumulators
    // when followed, and otherwise nothing at all.
    struct Cas
    {
        double fe;
        int latence;
        int blocMax;
    };
    for (const Cas c : {Cas {48000.0, 72, 5},
                        Cas {44100.0, 300, 1500},
                        Cas {96000.0, 0, 1100},
                        Cas {8000.0, 7, 2048},
                        Cas {192000.0, 1030, 300}})
        for (const int suivis :
             {tout, 0, (int)velouta::Mesures::fluxAnneau, (int)velouta::Mesures::fluxSommes})
        {
            SCOPED_TRACE (testing::Message()
                          << c.fe << " Hz, latence " << c.latence << ", suivis " << suivis);
            const bool anneau = (suivis & velouta::Mesures::fluxAnneau) != 0;
            const bool sommes = (suivis & velouta::Mesures::fluxSommes) != 0;
            velouta::Mesures m;
            m.preparer (c.latence, c.fe);
            m.suivre (suivis);
            ModeleMesures modele (c.latence, velouta::Mesures::echantillonsParPas (c.fe));

            std::mt19937 gen (c.latence + 1);
            std::uniform_real_distribution<float> signal (-1.0f, 1.0f), positif (0.0f, 12.0f);
            std::uniform_int_distribution<int> taille (1, c.blocMax), rare (0, 499);
            const float nonFinis[] = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity()};
            for (int total = 0; total < 20000;)
            {
                const int n = taille (gen);
                std::vector<float> entree ((size_t)n), reduction ((size_t)n), energie ((size_t)n);
                std::vector<double> rapport ((size_t)n);
                for (size_t i = 0; i < (size_t)n; ++i)
                {
                    const int r = rare (gen);
                    entree[i] = r < 3 ? nonFinis[r] : signal (gen);
                    reduction[i] = positif (gen);
                    energie[i] = positif (gen) * 0.01f;
                    rapport[i] = (double)positif (gen) * 0.1;
                    modele.echantillon (entree[i], reduction[i], energie[i], rapport[i]);
                }
                passer (m, entree, reduction, energie, rapport);
                modele.finirBloc();
                total += n;
            }

            ASSERT_EQ (m.positionAnneau(), anneau ? modele.ecrits : 0);
            for (int i = 0; i < velouta::Mesures::tailleAnneau; ++i)
                ASSERT_EQ (m.echantillon (i), anneau ? modele.anneau[(size_t)i] : 0.0f)
                    << "anneau " << i;
            ASSERT_EQ (m.positionHistorique(), (int)modele.pas.size());
            for (int k = 0; k < m.positionHistorique(); ++k)
            {
                const auto lu = m.pas (k), attendu = modele.pas[(size_t)k];
                ASSERT_EQ (lu.ecart, attendu.ecart) << "pas " << k;
                ASSERT_EQ (lu.reduction, attendu.reduction) << "pas " << k;
                ASSERT_EQ (lu.entree, attendu.entree) << "pas " << k;
            }
            const auto a = m.lire();
            EXPECT_EQ (a.nbEchantillons, sommes ? modele.ecrits : 0);
            EXPECT_EQ (a.creteReduction, sommes ? modele.creteReduction : 0.0f);
            EXPECT_EQ (a.sommeReduction, sommes ? modele.sommeReduction : 0.0);
            EXPECT_EQ (a.sommeEnergie, sommes ? modele.sommeEnergie : 0.0);
        }
}

TEST (Mesures, LEntreeRetenueEstLaMoyenneDesVoiesEtSaCreteLaPlusGrandeMagnitude)
{
    // Lengths around the four-sample lanes, one or two channels, a non-finite sample here and
    // there: the copy is the channels' mean (or the one channel) and the peak the largest
    // magnitude of either, which a NaN never is.
    std::mt19937 gen (3);
    std::uniform_real_distribution<float> signal (-1.0f, 1.0f);
    const float nonFinis[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity()};
    for (const int n : {0, 1, 3, 4, 5, 7, 8, 9, 1023})
        for (const bool stereo : {false, true})
            for (const int special : {-1, 0, 1})
            {
                SCOPED_TRACE (testing::Message()
                              << n << (stereo ? " stéréo " : " mono ") << special);
                std::vector<float> gauche ((size_t)n), droite ((size_t)n), mono ((size_t)n);
                for (size_t i = 0; i < (size_t)n; ++i)
                {
                    gauche[i] = signal (gen);
                    droite[i] = signal (gen);
                }
                if (special >= 0 && n > 0)
                    (stereo ? droite : gauche)[(size_t)n / 2] = nonFinis[special];

                const float crete = velouta::Mesures::entreeDe (
                    gauche.data(), stereo ? droite.data() : nullptr, mono.data(), n);

                float attendue = 0.0f;
                for (size_t i = 0; i < (size_t)n; ++i)
                {
                    const float voulu = stereo ? (gauche[i] + droite[i]) * 0.5f : gauche[i];
                    ASSERT_EQ (std::memcmp (&mono[i], &voulu, sizeof (float)), 0) << i;
                    for (const float v : {gauche[i], stereo ? droite[i] : 0.0f})
                        if (std::abs (v) > attendue)
                            attendue = std::abs (v);
                }
                EXPECT_EQ (crete, attendue);
            }
}
