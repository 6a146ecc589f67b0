/*
 * Records loud enough input on the audio thread and turns it into parameter values, one click at a
 * time. preparer sizes tampon, basculer opens the capture, ecouter fills it through capturer, and
 * timerCallback polls position and then fini to move etat forward. lancerCalcul copies the capture
 * for the worker, whose results sit in valeurs, message and erreur until the timer has joined it.
 * verrou guards texte and the resizing and copying of tampon; ecouter takes no lock and relies on
 * the order of its atomic stores.
 */
#include "Auto.h"

#include <cmath>

namespace talvero::autoreglage
{

juce::String texteEchec (const juce::String& raison)
{
    return "Auto : " + raison + ".";
}

// The range test is negated so that a NaN rate, which fails both comparisons, also gives 0.
int longueurCapture (double frequenceEchantillonnage)
{
    // A rate of zero, below zero or beyond any real converter would size nothing sensible (or
    // overflow): leave the capture empty so a click says the plug-in is not ready.
    if (!(frequenceEchantillonnage > 0.0 && frequenceEchantillonnage <= 1.0e6))
        return 0;
    // Rounded up: 22050.1 Hz needs 132300.6 samples and gets 132301. The highest accepted rate
    // gives 6000000, well inside an int.
    return static_cast<int> (std::ceil (secondesCapture * frequenceEchantillonnage));
}

int minimumCapture (double frequenceEchantillonnage)
{
    // At a rate that sizes no capture, nothing heard is enough.
    if (longueurCapture (frequenceEchantillonnage) == 0)
        return 1;
    // 48000 Hz asks for 96000 samples. The floor of 1 keeps an empty capture from counting as
    // enough, even at a rate under 0.5 Hz where the product truncates to 0.
    return std::max (1, static_cast<int> (secondesMinimum * frequenceEchantillonnage));
}

int capturer (juce::AudioBuffer<float>& tampon,
              int position,
              const juce::AudioBuffer<float>& bloc) noexcept
{
    const int n = bloc.getNumSamples();
    const int place = tampon.getNumSamples() - position;
    if (n <= 0 || position < 0 || place <= 0 || bloc.getNumChannels() <= 0 || bloc.hasBeenCleared())
        return 0;

    // The peak is taken over all channels and the block is kept or dropped whole, so a quiet
    // stretch inside a louder block stays in.
    if (bloc.getMagnitude (0, n) < seuilSilence)
        return 0;

    // With 200 samples of room left, a block of 512 gives its first 200 and the rest is dropped.
    const int k = std::min (n, place);
    const int dernier = bloc.getNumChannels() - 1;
    for (int c = 0; c < tampon.getNumChannels(); ++c)
        tampon.copyFrom (c, position, bloc, std::min (c, dernier), 0, k);
    return k;
}

Auto::Auto()
    : horloge ([] { return juce::Time::getMillisecondCounterHiRes(); })
    , demarrerFil ([] (std::function<void()> travail) { return std::thread (std::move (travail)); })
{
}

Auto::~Auto()
{
    // Stopped before the join, so no later tick can start another worker behind it.
    stopTimer();
    // The worker writes into this object when it ends: wait for it.
    if (fil.joinable())
        fil.join();
}

void Auto::preparer (double fe, int nbCanaux)
{
    const std::lock_guard<std::mutex> garde (verrou);
    const int l = longueurCapture (fe);
    const int c = nbCanaux < 2 ? 1 : 2;
    // Preparing again with the same settings leaves a running capture untouched. The separate
    // finite test is needed because a NaN difference is never greater than 0.5.
    if (std::abs (fe - frequenceEchantillonnage.load()) > 0.5 || !(std::isfinite (fe)) ||
        c != tampon.getNumChannels() || l != tampon.getNumSamples())
    {
        enEcoute.store (false);
        if (c != tampon.getNumChannels() || l != tampon.getNumSamples())
            tampon.setSize (c, l, false, false, false);
        frequenceEchantillonnage.store (fe);
        position.store (0);
        longueur.store (l);
    }
}

void Auto::ecouter (const juce::AudioBuffer<float>& bloc) noexcept
{
    // Pairs with the release in basculer: once the flag is seen, so is position's reset to zero,
    // which is why the next load can be relaxed.
    if (!enEcoute.load (std::memory_order_acquire))
        return;

    const int p = position.load (std::memory_order_relaxed);
    const int k = capturer (tampon, p, bloc);
    if (k <= 0)
        return;

    // The release publishes the copied samples to the message thread, which reads position
    // before it copies the capture.
    position.store (p + k, std::memory_order_release);
    // A full capture closes itself here, but etat stays at ecoute until the timer sees that
    // position has reached longueur.
    if (p + k >= tampon.getNumSamples())
        enEcoute.store (false, std::memory_order_release);
}

void Auto::basculer (juce::AudioProcessorValueTreeState& arbre)
{
    // Kept for later ticks, which apply the result through it: the tree must outlive any pending
    // computation.
    parametres = &arbre;
    switch (etat.load())
    {
        case Etat::repos:
        case Etat::echec:
            if (longueur.load() > 0 && fonctionCalcul)
            {
                position.store (0);
                ecrireTexte ({});
                debutMs = horloge();
                etat.store (Etat::ecoute);
                // Opened after position is reset, since the audio thread may start copying right
                // away.
                enEcoute.store (true, std::memory_order_release);
                startTimer (periodeMs);
            }
            else
                echouer (juce::String::fromUTF8 (raisonPasPret));
            break;

        case Etat::ecoute:
            enEcoute.store (false);
            etat.store (Etat::repos);
            stopTimer();
            ecrireTexte (juce::String::fromUTF8 ("Auto arrêté."));
            break;

        case Etat::pose:
            poser (avant);
            avant.clear();
            etat.store (Etat::repos);
            ecrireTexte (juce::String::fromUTF8 ("Réglages d'avant l'Auto remis."));
            break;

        // A click is ignored here: the worker cannot be interrupted and still owns copie and the
        // result fields.
        case Etat::calcul:
            break;
    }
}

void Auto::timerCallback()
{
    switch (etat.load())
    {
        case Etat::ecoute:
        {
            const int capture = position.load (std::memory_order_acquire);
            // Goes on when the capture is full or the wait is over. At 48 kHz, 150000 samples
            // after 25 seconds are computed on, while 90000 fall short of the 96000 minimum and
            // fail.
            if (capture < longueur.load() && horloge() - debutMs < attenteMaxMs)
                return;

            enEcoute.store (false);
            if (capture < minimumCapture (frequenceEchantillonnage.load()))
            {
                echouer (juce::String::fromUTF8 (raisonRienEntendu));
                return;
            }
            // Set before the launch: if no thread starts, lancerCalcul ends in echec, which a
            // later store would overwrite.
            etat.store (Etat::calcul);
            lancerCalcul (capture);
            return;
        }

        case Etat::calcul:
        {
            // Pairs with the worker's release; valeurs, message and erreur must not be read before
            // this is true.
            if (!fini.load (std::memory_order_acquire))
                return;
            if (fil.joinable())
                fil.join();
            fini.store (false);

            if (erreur.isNotEmpty())
            {
                echouer (erreur);
                return;
            }

            // Read before poser changes anything, in the parameters' own units, so basculer can
            // put these back through the same path.
            avant.clear();
            if (parametres != nullptr)
                for (const auto& [id, valeur] : valeurs)
                    if (auto* p = parametres->getParameter (id))
                        avant.emplace_back (id, p->convertFrom0to1 (p->getValue()));

            poser (valeurs);
            ecrireTexte (message);
            etat.store (Etat::pose);
            stopTimer();
            return;
        }

        case Etat::repos:
        case Etat::pose:
        case Etat::echec:
            stopTimer();
            return;
    }
}

void Auto::lancerCalcul (int nbEchantillons)
{
    // Only one worker at a time, and nothing may touch copie while one reads it.
    if (fil.joinable())
        fil.join();

    double fe = 0.0;
    {
        // A prepare on another thread may be resizing the capture: copy it under the lock, and
        // never more than it now holds.
        const std::lock_guard<std::mutex> garde (verrou);
        const int n = juce::jlimit (0, tampon.getNumSamples(), nbEchantillons);
        copie.setSize (tampon.getNumChannels(), n, false, false, true);
        for (int c = 0; c < tampon.getNumChannels(); ++c)
            copie.copyFrom (c, 0, tampon, c, 0, n);
        // Read under the same lock as the copy, so the rate matches the samples handed over.
        fe = frequenceEchantillonnage.load();
    }

    // Cleared before the worker exists; clearing it afterwards could erase the signal of one that
    // finished quickly.
    fini.store (false);
    const auto echecCalcul = juce::String::fromUTF8 (raisonCalculEchoue);
    try
    {
        fil = demarrerFil (
            [this, fe, echecCalcul]
            {
                Resultat r;
                // An exception leaving a thread's function would terminate the whole process, so
                // it becomes an ordinary failure result.
                try
                {
                    r = fonctionCalcul (copie, fe);
                }
                catch (...)
                {
                    r = Resultat {};
                    r.erreur = echecCalcul;
                }
                valeurs = std::move (r.valeurs);
                message = std::move (r.message);
                erreur = std::move (r.erreur);
                // Must stay the last write: from here on the timer may join the thread and read
                // the three fields above.
                fini.store (true, std::memory_order_release);
            });
    }
    catch (...)
    {
        // No thread could be started: the timer would otherwise wait for a result forever.
        echouer (echecCalcul);
    }
}

void Auto::poser (const Valeurs& paires)
{
    if (parametres != nullptr)
        appliquer (*parametres, paires);
}

void Auto::appliquer (juce::AudioProcessorValueTreeState& arbre, const Valeurs& paires)
{
    for (const auto& [id, valeur] : paires)
    {
        auto* p = arbre.getParameter (id);
        if (p == nullptr)
            continue;
        const auto& plage = p->getNormalisableRange();
        // Clamped in real units before normalising: 12 in a range of 0 to 10 is applied as 10.
        const float v = juce::jlimit (plage.start, plage.end, valeur);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (v));
        p->endChangeGesture();
    }
}

void Auto::echouer (const juce::String& raison)
{
    enEcoute.store (false);
    // Written before etat changes, so whoever sees echec finds its reason already there.
    ecrireTexte (texteEchec (raison));
    etat.store (Etat::echec);
    stopTimer();
}

juce::String Auto::lireTexte() const
{
    const std::lock_guard<std::mutex> garde (verrou);
    return texte;
}

// Takes verrou, which is not recursive: never call this, or echouer, while holding it.
void Auto::ecrireTexte (const juce::String& nouveau)
{
    const std::lock_guard<std::mutex> garde (verrou);
    texte = nouveau;
}

} // namespace talvero::autoreglage
