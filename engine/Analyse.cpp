#include "Analyse.h"

#include "Hann.h"
#include "Moteur.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velouta
{

namespace
{
    constexpr double demiTon = 1.0594630943592953; // 2^(1/12)
    // Small enough that the scratch copies stay in the first-level cache between engine calls.
    constexpr int morceauMoteur = 1024;

    bool frequenceValide (double fe)
    {
        return fe > 0.0 && std::isfinite (fe);
    }

    // A bin index from a real position, kept within [0, borne] before the cast so that absurd
    // rates cannot overflow it.
    int indice (double x, int borne)
    {
        return static_cast<int> (std::clamp (x, 0.0, static_cast<double> (borne)));
    }

    int nbCanauxUtiles (const juce::AudioBuffer<float>& passage)
    {
        return std::min (2, passage.getNumChannels());
    }
} // namespace

Grille grille (double fe)
{
    Grille g;
    if (!frequenceValide (fe))
        return g;

    g.fenetre = std::max (1, indice (std::round (0.3 * fe), std::numeric_limits<int>::max() / 2));
    g.ordre = std::clamp (
        static_cast<int> (std::lround (std::clamp (std::log2 (0.0213 * fe), 0.0, 30.0))), 8, 13);
    g.taille = 1 << g.ordre;
    g.largeurBin = fe / g.taille;
    const int moitie = g.taille / 2;
    // One past the last bin stands for "beyond the spectrum": such a band sums nothing.
    g.k4 = indice (std::ceil (4000.0 / g.largeurBin), moitie + 1);
    g.k60 = indice (std::ceil (60.0 / g.largeurBin), moitie + 1);
    g.k16 = indice (std::floor (16000.0 / g.largeurBin), moitie);
    g.finRecherche = indice (std::floor (10000.0 / g.largeurBin), moitie);
    return g;
}

double frequenceDepuisCrete (double crete)
{
    return std::clamp (std::round (crete / 1.3 / 10.0) * 10.0, 3500.0, 9000.0);
}

namespace
{
    struct Trame
    {
        int32_t debut = 0;
        double niveauDb = 0.0;
        double fractionAigus = 0.0;
    };

    // The short-time spectrum of the passage's mid signal: half-overlapping Hann frames, each
    // with its level over the voice band and the share of it above 4 kHz.
    struct Spectrogramme
    {
        int nbBins = 0;
        std::vector<Trame> trames;
        std::vector<float> puissances; // nbBins per frame, frame after frame

        const float* puissancesDe (size_t trame) const
        {
            return puissances.data() + trame * (size_t)nbBins;
        }
    };

    // One frame's windowed mid signal, in the first half of the transform's buffer.
    void remplirTrame (const juce::AudioBuffer<float>& passage,
                       int debut,
                       const std::vector<float>& hann,
                       std::vector<float>& travail)
    {
        const int nbCanaux = nbCanauxUtiles (passage);
        const float* gauche = passage.getReadPointer (0);
        const float* droite = passage.getReadPointer (nbCanaux - 1);
        const int taille = (int)hann.size();
        for (int i = 0; i < taille; ++i)
        {
            float x =
                nbCanaux == 2 ? (gauche[debut + i] + droite[debut + i]) / 2.0f : gauche[debut + i];
            // The engine silences non-finite samples; so does the analysis, or one bad sample
            // would poison the whole summed spectrum.
            if (!std::isfinite (x))
                x = 0.0f;
            travail[(size_t)i] = x * hann[(size_t)i];
        }
        std::fill (travail.begin() + taille, travail.end(), 0.0f);
    }

    Spectrogramme spectrogramme (const juce::AudioBuffer<float>& passage, const Grille& g)
    {
        const int n = passage.getNumSamples();
        const int taille = g.taille;
        const int moitie = taille / 2;
        Spectrogramme s;
        s.nbBins = moitie + 1;
        const int nbTrames = (n - taille) / moitie + 1;
        s.trames.reserve ((size_t)nbTrames);
        s.puissances.reserve ((size_t)nbTrames * (size_t)s.nbBins);

        const auto hann = fenetreHann<double> (taille, FormeHann::periodique);
        const juce::dsp::FFT fft (g.ordre);
        std::vector<float> travail ((size_t)(2 * taille));
        for (int debut = 0; debut <= n - taille; debut += moitie)
        {
            remplirTrame (passage, debut, hann, travail);
            fft.performRealOnlyForwardTransform (travail.data(), true);
            double aigus = 0.0, voix = 0.0;
            for (int k = 0; k < s.nbBins; ++k)
            {
                // The squared magnitude directly: a hypot per bin costs more than the transform.
                const float re = travail[(size_t)(2 * k)], im = travail[(size_t)(2 * k + 1)];
                const float p = re * re + im * im;
                s.puissances.push_back (p);
                if (k >= g.k4 && k <= g.k16)
                    aigus += p;
                if (k >= g.k60 && k <= g.k16)
                    voix += p;
            }
            s.trames.push_back (
                {debut, 10.0 * std::log10 (voix + 1.0e-30), voix > 1.0e-30 ? aigus / voix : 0.0});
        }
        return s;
    }

    // Sums the spectra of the sibilant frames (mostly treble, within 30 dB of the loudest, not
    // silent) and flags the windows that hold their centres.
    std::vector<double> sommerSibilantes (const Spectrogramme& s, const Grille& g, AnalyseS& a)
    {
        double niveauMax = -std::numeric_limits<double>::infinity();
        for (const auto& t : s.trames)
            niveauMax = std::max (niveauMax, t.niveauDb);

        std::vector<double> somme ((size_t)s.nbBins, 0.0);
        const int moitie = g.taille / 2;
        const int derniereFenetre = static_cast<int> (a.fenetres.size()) - 1;
        for (size_t t = 0; t < s.trames.size(); ++t)
        {
            const auto& trame = s.trames[t];
            if (!(trame.fractionAigus >= 0.3 && trame.niveauDb >= niveauMax - 30.0 &&
                  trame.niveauDb >= -150.0))
                continue;
            ++a.nbTrames;
            const float* p = s.puissancesDe (t);
            for (int k = 0; k < s.nbBins; ++k)
                somme[(size_t)k] += p[k];
            a.fenetres[(size_t)std::min ((trame.debut + moitie) / g.fenetre, derniereFenetre)] =
                true;
        }
        return somme;
    }

    // The strongest semitone-wide band: a band rather than a bin, so that a noisy sibilant
    // spectrum gives a stable peak.
    double creteDeBande (const std::vector<double>& somme, const Grille& g)
    {
        const int nbBins = (int)somme.size();
        const int moitie = g.taille / 2;
        const double b = g.largeurBin;
        double meilleure = -1.0;
        double resultat = 0.0;
        for (int k = g.k4; k <= g.finRecherche; ++k)
        {
            const double f = k * b;
            const int lo = std::max (1, indice (std::ceil (f / demiTon / b), nbBins));
            const int hi = std::min (indice (std::floor (f * demiTon / b), nbBins), moitie);
            double energie = 0.0;
            if (hi >= lo)
            {
                for (int j = lo; j <= hi; ++j)
                    energie += somme[(size_t)j];
                energie /= hi - lo + 1;
            }
            if (energie > meilleure)
            {
                meilleure = energie;
                resultat = f;
            }
        }
        return resultat;
    }
} // namespace

AnalyseS analyserS (const juce::AudioBuffer<float>& passage, double fe)
{
    const auto g = grille (fe);
    const int n = passage.getNumSamples();
    AnalyseS a;
    a.fenetres.assign ((size_t)g.nbFenetres (n), false);
    if (!frequenceValide (fe) || nbCanauxUtiles (passage) == 0 || n < g.taille)
        return a;

    const auto somme = sommerSibilantes (spectrogramme (passage, g), g, a);
    if (a.nbTrames == 0)
        return a;
    a.crete = creteDeBande (somme, g);
    a.frequence = frequenceDepuisCrete (a.crete);
    return a;
}

std::vector<double>
reductionsParFenetre (const juce::AudioBuffer<float>& passage, double fe, const Reglages& reglages)
{
    const auto g = grille (fe);
    const int n = passage.getNumSamples();
    std::vector<double> resultat ((size_t)g.nbFenetres (n), 0.0);
    const int nbCanaux = nbCanauxUtiles (passage);
    if (nbCanaux == 0 || n <= 0)
        return resultat;

    Moteur moteur;
    moteur.preparer (fe);
    const int retard = moteur.latence();

    // The reduction lags the input by the look-ahead: feed silence after the passage so the end
    // is measured too.
    std::vector<float> travail ((size_t)(nbCanaux * morceauMoteur));
    std::vector<float> reduction ((size_t)morceauMoteur);
    float* canaux[2] = {travail.data(), travail.data() + (nbCanaux - 1) * morceauMoteur};
    const int64_t total = (int64_t)n + retard;
    for (int64_t debut = 0; debut < total; debut += morceauMoteur)
    {
        const int m = static_cast<int> (std::min<int64_t> (morceauMoteur, total - debut));
        const int reels = static_cast<int> (std::clamp<int64_t> (n - debut, 0, m));
        for (int c = 0; c < nbCanaux; ++c)
        {
            if (reels > 0)
                std::copy_n (passage.getReadPointer (c) + debut, reels, canaux[c]);
            std::fill (canaux[c] + reels, canaux[c] + m, 0.0f);
        }
        moteur.mesurerReduction (canaux, nbCanaux, m, reglages, reduction.data());

        // Output sample i is passage position debut + i - retard; take the maximum over each
        // stretch of the chunk that falls in one window, rather than divide per sample.
        int64_t q = std::max<int64_t> (debut - retard, 0);
        const int64_t qFin = std::min<int64_t> (debut + m - retard, n);
        while (q < qFin)
        {
            const int64_t w = q / g.fenetre;
            const int64_t bout = std::min<int64_t> ((w + 1) * g.fenetre, qFin);
            const float* premier = reduction.data() + (q + retard - debut);
            const float plusGrande = *std::max_element (premier, premier + (bout - q));
            auto& r = resultat[(size_t)w];
            r = std::max (r, static_cast<double> (plusGrande));
            q = bout;
        }
    }
    return resultat;
}

double centile (const std::vector<double>& valeurs, const std::vector<bool>& drapeaux, double p)
{
    std::vector<double> choisies;
    for (size_t i = 0; i < valeurs.size() && i < drapeaux.size(); ++i)
        // A NaN would break the sort's ordering; it measures nothing anyway.
        if (drapeaux[i] && !std::isnan (valeurs[i]))
            choisies.push_back (valeurs[i]);
    if (choisies.empty())
        return 0.0;

    std::sort (choisies.begin(), choisies.end());
    const auto n = static_cast<double> (choisies.size());
    double rang = std::ceil (n * p);
    if (!(rang >= 1.0))
        rang = 1.0;
    rang = std::min (rang, n);
    return choisies[static_cast<size_t> (rang) - 1];
}

RechercheSeuil chercherSeuil (const std::function<double (double)>& g, const Table& t)
{
    const double plusBas = t[iSeuil].min, plusHaut = t[iSeuil].max;
    const double gBas = g (plusBas);
    const double gHaut = g (plusHaut);
    const auto evaluer = [&] (double s) {
        return s <= plusBas ? gBas : s >= plusHaut ? gHaut : g (s);
    };

    RechercheSeuil r;
    if (!(gBas >= 1.0))
        return r;
    r.trouve = true;
    if (gBas <= reductionVisee)
    {
        r.seuil = plusBas;
        return r;
    }
    if (gHaut >= reductionVisee)
    {
        r.seuil = plusHaut;
        return r;
    }

    double bas = plusBas, haut = plusHaut;
    for (int i = 0; i < 12; ++i)
    {
        const double milieu = (bas + haut) / 2.0;
        if (evaluer (milieu) < reductionVisee)
            haut = milieu;
        else
            bas = milieu;
    }
    // On the parameter's half-dB step; + 0.0 turns a -0 into 0.
    r.seuil = std::round (bas + haut) / 2.0 + 0.0;
    return r;
}

juce::String messageAuto (double frequence, double seuil, double reductionFinale)
{
    // Tenths of kHz rounded as integers: 6350 Hz must read 6,4, which printing 6.35 would not.
    const auto dixiemes = static_cast<int64_t> (std::llround (frequence / 100.0));
    const auto demis = static_cast<int64_t> (std::llround (std::abs (seuil) * 2.0));

    juce::String t = juce::String::fromUTF8 ("Les « s » à partir de ");
    t << juce::String (dixiemes / 10) << "," << juce::String (dixiemes % 10) << " kHz, Threshold ";
    if (seuil < -0.01)
        t << juce::String::fromUTF8 ("−");
    t << juce::String (demis / 2);
    if (demis % 2 != 0)
        t << ",5";
    t << " dB" << juce::String::fromUTF8 (" → les plus forts calmés de ")
      << juce::String (static_cast<int64_t> (std::llround (reductionFinale))) << " dB";
    return t;
}

talvero::autoreglage::Resultat
calculerAuto (const juce::AudioBuffer<float>& passage, double fe, const Table& t)
{
    talvero::autoreglage::Resultat echec;
    echec.erreur = juce::String::fromUTF8 (erreurAuto);

    const auto a = analyserS (passage, fe);
    if (a.nbTrames == 0)
        return echec;

    // Everything but the band and the threshold goes back to its default.
    Reglages reglages = reglagesParDefaut (t);
    reglages.frequence = static_cast<float> (a.frequence);
    const auto g = [&] (double seuil)
    {
        reglages.seuil = static_cast<float> (seuil);
        return centile (reductionsParFenetre (passage, fe, reglages), a.fenetres, 0.9);
    };

    const auto recherche = chercherSeuil (g, t);
    if (!recherche.trouve)
        return echec;
    const double s = recherche.seuil;
    const double reductionFinale = g (s);

    talvero::autoreglage::Resultat r;
    const auto defaut = [&t] (size_t i) -> std::pair<juce::String, float> {
        return {t[i].id, t[i].defaut};
    };
    r.valeurs = {defaut (iMode),
                 defaut (iPlage),
                 defaut (iEcoute),
                 defaut (iMix),
                 defaut (iSortie),
                 {t[iFrequence].id, static_cast<float> (a.frequence)},
                 {t[iSeuil].id, static_cast<float> (s)}};
    r.message = messageAuto (a.frequence, s, reductionFinale);
    return r;
}

} // namespace velouta
