#include "PluginProcessor.h"

#include "Disposition.h"
#include "EtatSur.h"

#include "../editor/PluginEditor.h"
#include "../engine/Analyse.h"
#include "../formats/Creation.h"
#include "../talvero/reseau/Brancher.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

VeloutaProcessor::VeloutaProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Entree", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Sortie", juce::AudioChannelSet::stereo(), true))
    , arbre (*this, nullptr, typeEtat, velouta::creerDisposition())
{
    // The parameter tree copies the parameters into its value tree on a timer of its own, which
    // would wake the message thread twice a second or more for the instance's whole life. Nothing
    // here reads that tree but the saved state, and copyState brings it up to date itself. The
    // timer is a private base: only a cast reaches it. (Stopped straight away, well before its
    // first tick, which would start it again.)
    ((juce::Timer&)arbre).stopTimer();

    for (const char* id : velouta::IDS)
        valeursBrutes.push_back (arbre.getRawParameterValue (id));

    // An unprepared engine leaves its outputs alone: start them at what silence would measure,
    // so blocks arriving before the first prepare publish nothing stale.
    sortieRapport.fill (0.0);

    filMesures->inscrire (*this);

    lien.logiciel = juce::PluginHostType().getHostDescription();
    talvero::reseau::brancher (lien, arbre);
    lien.startThread (juce::Thread::Priority::low);

    controleurAuto.fonctionCalcul =
        [] (const juce::AudioBuffer<float>& capture, double frequenceEchantillonnage)
    { return velouta::calculerAuto (capture, frequenceEchantillonnage); };
}

VeloutaProcessor::~VeloutaProcessor()
{
    // The feed reads the accumulators and the link member: it lets go before either goes.
    filMesures->retirer (*this);

    // LV2 hosts delete the plug-in from their own thread, while the plug-in's message thread may
    // be running a timer of the parameter tree or of the Auto. The members go with that thread
    // held, as the framework's VST3 wrapper does for its own objects. Nothing the members wait
    // for on the way out needs the message thread: the link's callbacks are only posted.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        mm != nullptr && !mm->isThisTheMessageThread())
        verrouDestruction = std::make_unique<juce::MessageManagerLock>();
}

juce::AudioProcessorEditor* VeloutaProcessor::createEditor()
{
    return new VeloutaEditor (*this);
}

void VeloutaProcessor::passerHorsLigne()
{
    filMesures->retirer (*this);
    lien.stopThread (3000);
}

velouta::Reglages VeloutaProcessor::reglages() const
{
    return velouta::lireReglages (valeursBrutes);
}

void VeloutaProcessor::choisirBoucle (velouta::Moteur::Boucle voulue)
{
    moteur.vouloirBoucle (voulue);
}

velouta::Moteur::Boucle VeloutaProcessor::boucle() const
{
    return moteur.boucle();
}

int VeloutaProcessor::nbCanaux() const
{
    return juce::jlimit (1, 2, getMainBusNumInputChannels());
}

bool VeloutaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto entree = layouts.getMainInputChannelSet();
    return entree == layouts.getMainOutputChannelSet() &&
           (entree == juce::AudioChannelSet::mono() || entree == juce::AudioChannelSet::stereo());
}

void VeloutaProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    moteur.preparer (sampleRate, samplesPerBlock, nbCanaux());
    if (moteur.latence() != getLatencySamples())
        setLatencySamples (moteur.latence());

    // The engine's rate is the host's when valid, so a nonsense rate cannot reach the rounding.
    releves.preparer (moteur.latence(), moteur.frequenceEchantillonnage());

    controleurAuto.preparer (sampleRate, nbCanaux());

    latenceEnEchantillons.store (moteur.latence());
    fePreparee.store (sampleRate);
}

// What both callbacks open with (their denormal guard aside, which must live in their own
// scope): the channels past the processed ones silenced, and the Auto listening. The channel
// count to process, or 0 when the block is to be left as it is.
int VeloutaProcessor::ouvrirBloc (juce::AudioBuffer<float>& buffer)
{
    const int canaux = nbCanaux();
    if (!buffer.hasBeenCleared())
        for (int c = canaux; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, buffer.getNumSamples());

    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() < canaux)
        return 0;
    controleurAuto.ecouter (buffer);
    return canaux;
}

void VeloutaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals sansDenormaux;
    const int canaux = ouvrirBloc (buffer);
    if (canaux == 0)
        return;

    releves.noterEntree (traiterMoteur (buffer, canaux, reglages()));
}

void VeloutaProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals sansDenormaux;
    const int canaux = ouvrirBloc (buffer);
    if (canaux == 0)
        return;

    // The engine keeps running neutral, so the output stays delayed by the reported latency
    // and the meters keep showing the input; the input's peak, which marks activity, is left.
    traiterMoteur (buffer, canaux, velouta::neutraliser (reglages()));
}

float VeloutaProcessor::traiterMoteur (juce::AudioBuffer<float>& buffer,
                                       int canaux,
                                       const velouta::Reglages& r)
{
    const int n = buffer.getNumSamples();
    float* gauche = buffer.getWritePointer (0);
    float* droite = canaux == 2 ? buffer.getWritePointer (1) : nullptr;

    auto totaux = releves.debuterBloc();
    float crete = 0.0f;

    for (int o = 0; o < n; o += tailleMorceau)
    {
        const int m = std::min (tailleMorceau, n - o);
        crete = std::max (
            crete,
            velouta::Mesures::entreeDe (
                gauche + o, droite != nullptr ? droite + o : nullptr, entreeMono.data(), m));

        float* pointeurs[2] = {gauche + o, droite != nullptr ? droite + o : nullptr};
        moteur.traiter (pointeurs,
                        canaux,
                        m,
                        r,
                        sortieReduction.data(),
                        sortieEnergie.data(),
                        nullptr,
                        sortieRapport.data());
        releves.mesurer (entreeMono.data(),
                         sortieReduction.data(),
                         sortieEnergie.data(),
                         sortieRapport.data(),
                         m,
                         totaux);
    }
    releves.publier (totaux, n);
    return crete;
}

void VeloutaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto etat = arbre.copyState();
    if (const auto xml = etat.createXml())
        copyXmlToBinary (*xml, destData);
}

std::unique_ptr<juce::XmlElement>
VeloutaProcessor::lireEtat (const void* data, int sizeInBytes, juce::String& raison)
{
    const auto refuser = [&] (juce::String texte)
    {
        raison = std::move (texte);
        return std::unique_ptr<juce::XmlElement>();
    };
    constexpr int enTete = 8;
    if (data == nullptr || sizeInBytes <= enTete)
        return refuser (velouta::etat::refus ("bloc vide ou trop court"));
    const auto* octets = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (octets) != magieEtat)
        return refuser (velouta::etat::refus ("ce n'est pas un état de Velouta"));
    const auto annonce = (int)juce::ByteOrder::littleEndianInt (octets + 4);
    if (annonce <= 0)
        return refuser (velouta::etat::refus ("longueur annoncée nulle ou négative"));
    // Checked before the framework's parser reads a byte of it (see EtatSur.h).
    const std::string_view texte (octets + enTete,
                                  (size_t)std::min (annonce, sizeInBytes - enTete));
    if (const auto refus = velouta::etat::verifierXml (texte); refus.isNotEmpty())
        return refuser (refus);
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return refuser (velouta::etat::refus ("XML illisible"));
    if (!xml->getTagName().equalsIgnoreCase (typeEtat))
        return refuser (velouta::etat::refus ("racine « ") + xml->getTagName() +
                        velouta::etat::refus (" » au lieu de « ") + typeEtat +
                        velouta::etat::refus (" »"));
    return xml;
}

std::unique_ptr<juce::XmlElement> VeloutaProcessor::lireEtat (const void* data, int sizeInBytes)
{
    juce::String raison;
    return lireEtat (data, sizeInBytes, raison);
}

namespace
{
// A saved value is a decimal number and nothing else: the framework's conversion reads "abc"
// as 0, which would silently move a setting to the bottom of its range.
double nombreOuNaN (const juce::String& texte)
{
    const auto chiffres = texte.trim().toStdString();
    double v = std::numeric_limits<double>::quiet_NaN();
    const auto fin = chiffres.data() + chiffres.size();
    if (const auto [ptr, ec] = std::from_chars (chiffres.data(), fin, v);
        ec != std::errc() || ptr != fin)
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}
} // namespace

void VeloutaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Hosts hand over whatever their session or preset holds, on a thread of their choosing:
    // nothing may escape into them. Past the checks only an allocation can still fail, and the
    // settings then stay as they were.
    try
    {
        if (const auto xml = lireEtat (data, sizeInBytes))
            adopterEtat (*xml);
    }
    catch (...)
    {
    }
}

void VeloutaProcessor::adopterEtat (const juce::XmlElement& xml)
{
    // Rebuild a canonical tree: the right root tag, each known parameter once (in the block's
    // order), values that are numbers within range, and any missing or malformed parameter kept
    // at its current value. A later save then writes the canonical block again.
    juce::ValueTree canonique (arbre.state.getType());
    auto ajouterParametre = [&] (const juce::String& id, double v)
    {
        const auto plage = arbre.getParameterRange (id).getRange();
        if (!std::isfinite (v))
            v = arbre.getRawParameterValue (id)->load();
        canonique.appendChild (
            juce::ValueTree ("PARAM", {{"id", id}, {"value", plage.clipValue ((float)v)}}),
            nullptr);
    };

    // Read from the XML itself: text between elements has no place in a state, and the
    // framework's value trees, which have no text nodes, assert on it.
    for (const auto* enfant : xml.getChildIterator())
    {
        if (enfant->isTextElement() || enfant->getTagName() != "PARAM")
            continue;
        const auto id = enfant->getStringAttribute ("id");
        if (arbre.getParameter (id) != nullptr &&
            !canonique.getChildWithProperty ("id", id).isValid())
            ajouterParametre (id, nombreOuNaN (enfant->getStringAttribute ("value")));
    }
    for (const char* id : velouta::IDS)
        if (!canonique.getChildWithProperty ("id", id).isValid())
            ajouterParametre (id, std::numeric_limits<double>::quiet_NaN());

    arbre.replaceState (canonique);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processeur = new VeloutaProcessor();
    if (velouta::surCreationProcesseur)
        velouta::surCreationProcesseur (*processeur);
    return processeur;
}
