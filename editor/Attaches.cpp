/*
 * Ties a parameter to a control in both directions. Inward, a change calls surValeur at once on
 * the message thread, or raises aRelire for timerCallback to pick up; either way actualiser
 * re-reads the parameter and ignores the value passed to the listener. Outward, the control's
 * value is converted to 0..1 and sent only if it differs. AttacheCurseur puts a slider on top,
 * where enMiseAJour stops a parameter update from coming back as an edit.
 */
#include "Attaches.h"

AttacheParametre::AttacheParametre (juce::RangedAudioParameter& p, std::function<void (float)> surV)
    : parametre (p)
    , surValeur (std::move (surV))
{
    parametre.addListener (this);
    startTimerHz (30);
}

AttacheParametre::~AttacheParametre()
{
    parametre.removeListener (this);
}

void AttacheParametre::actualiser()
{
    // Cleared before the read: a change landing in between raises the flag again and costs one
    // more tick, whereas clearing afterwards could lose it.
    aRelire.store (false);
    if (surValeur)
        surValeur (parametre.convertFrom0to1 (parametre.getValue()));
}

void AttacheParametre::parameterValueChanged (int, float)
{
    // The host may call from its audio thread: comparing thread ids takes no lock, where asking the
    // message manager would take its mutex.
    if (juce::Thread::getCurrentThreadId() == filMessages)
        actualiser();
    else
        aRelire.store (true);
}

void AttacheParametre::timerCallback()
{
    if (aRelire.load())
        actualiser();
}

void AttacheParametre::poserEnGeste (float valeur)
{
    // Compared in 0..1, the form getValue returns, so an unchanged value opens no gesture in the
    // host.
    const auto v = parametre.convertTo0to1 (valeur);
    if (parametre.getValue() == v)
        return;
    parametre.beginChangeGesture();
    parametre.setValueNotifyingHost (v);
    parametre.endChangeGesture();
}

void AttacheParametre::commencerGeste()
{
    parametre.beginChangeGesture();
}

void AttacheParametre::poserDansGeste (float valeur)
{
    const auto v = parametre.convertTo0to1 (valeur);
    if (parametre.getValue() != v)
        parametre.setValueNotifyingHost (v);
}

void AttacheParametre::finirGeste()
{
    parametre.endChangeGesture();
}

namespace
{
// The slider's range in the parameter's terms: the slider may move its ends, the mapping stays.
juce::NormalisableRange<double> plageDuCurseur (juce::NormalisableRange<float> plage)
{
    // The ends passed in overwrite those of the captured copy, hence mutable; the copy's own skew
    // or functions then do the conversion.
    auto versValeur = [plage] (double debut, double fin, double proportion) mutable
    {
        plage.start = (float)debut;
        plage.end = (float)fin;
        return (double)plage.convertFrom0to1 ((float)proportion);
    };
    auto versProportion = [plage] (double debut, double fin, double valeur) mutable
    {
        plage.start = (float)debut;
        plage.end = (float)fin;
        return (double)plage.convertTo0to1 ((float)valeur);
    };
    auto arrondir = [plage] (double debut, double fin, double valeur) mutable
    {
        plage.start = (float)debut;
        plage.end = (float)fin;
        return (double)plage.snapToLegalValue ((float)valeur);
    };
    juce::NormalisableRange<double> resultat {(double)plage.start,
                                              (double)plage.end,
                                              std::move (versValeur),
                                              std::move (versProportion),
                                              std::move (arrondir)};
    // Copied by hand, since the constructor taking functions leaves them at their defaults.
    resultat.interval = plage.interval;
    resultat.skew = plage.skew;
    resultat.symmetricSkew = plage.symmetricSkew;
    return resultat;
}
} // namespace

AttacheCurseur::AttacheCurseur (juce::RangedAudioParameter& p, juce::Slider& c)
    : curseur (c)
    , attache (p,
               [this] (float valeur)
               {
                   // setValue notifies synchronously, so sliderValueChanged runs while this guard
                   // is up and sends nothing back.
                   const juce::ScopedValueSetter<bool> garde (enMiseAJour, true);
                   curseur.setValue (valeur, juce::sendNotificationSync);
               })
{
    curseur.valueFromTextFunction = [&p] (const juce::String& texte)
    { return (double)p.convertFrom0to1 (p.getValueForText (texte)); };
    curseur.textFromValueFunction = [&p] (double valeur)
    { return p.getText (p.convertTo0to1 ((float)valeur), 0); };
    curseur.setNormalisableRange (plageDuCurseur (p.getNormalisableRange()));
    // Texts and range come first, so the value is not clamped to the slider's former ends.
    attache.actualiser();
    curseur.valueChanged();
    curseur.addListener (this);
}

AttacheCurseur::~AttacheCurseur()
{
    curseur.removeListener (this);
}

void AttacheCurseur::sliderValueChanged (juce::Slider*)
{
    if (!enMiseAJour)
        attache.poserDansGeste ((float)curseur.getValue());
}
