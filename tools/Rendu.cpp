#include "Rendu.h"

#include "../engine/Analyse.h"
#include "../processor/PluginProcessor.h"
#include "../talvero/autoreglage/Auto.h"
#include "ControleFlac.h"
#include "Temporaire.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace velouta
{

namespace
{
    namespace fs = std::filesystem;

    std::string extensionMinuscule (const std::string& chemin)
    {
        auto extension = fs::path (chemin).extension().string();
        std::transform (extension.begin(),
                        extension.end(),
                        extension.begin(),
                        [] (unsigned char c) { return (char)std::tolower (c); });
        return extension;
    }

    // The real path: "..", symbolic links and relative paths resolved by the file system rather
    // than by spelling, so the temporary file lands in the output's actual folder.
    fs::path cheminReel (const std::string& chemin)
    {
        std::error_code ec;
        auto absolu = fs::absolute (chemin, ec);
        auto reel = fs::weakly_canonical (absolu, ec);
        return ec ? absolu : reel;
    }

    juce::File fichierJuce (const fs::path& chemin)
    {
        return juce::File (juce::String::fromUTF8 (chemin.c_str()));
    }

    struct ReglageAuto
    {
        talvero::autoreglage::Valeurs valeurs; // empty on failure
        std::string texte;                     // the summary, or the status line's failure text
        bool lectureInterrompue = false;
    };

    // Hears the file the way the Auto button hears playback: block by block from the start, the
    // quiet blocks skipped, until six seconds of sound are held; then the same computation.
    ReglageAuto
    reglerAuto (juce::AudioFormatReader& lecteur, int canaux, int64_t longueur, int bloc)
    {
        namespace ar = talvero::autoreglage;
        ReglageAuto r;
        const double fe = lecteur.sampleRate;
        juce::AudioBuffer<float> capture (canaux < 2 ? 1 : 2, ar::longueurCapture (fe));
        juce::AudioBuffer<float> tampon (canaux, bloc);
        int tenu = 0;
        for (int64_t position = 0; position < longueur && tenu < capture.getNumSamples();)
        {
            const int n = (int)std::min<int64_t> (bloc, longueur - position);
            tampon.setSize (canaux, n, false, false, true);
            if (!lecteur.read (&tampon, 0, n, position, true, true))
            {
                r.lectureInterrompue = true;
                return r;
            }
            tenu += ar::capturer (capture, tenu, tampon);
            position += n;
        }

        if (tenu < ar::minimumCapture (fe))
        {
            r.texte = ar::texteEchec (juce::CharPointer_UTF8 (ar::raisonRienEntendu)).toStdString();
            return r;
        }
        capture.setSize (capture.getNumChannels(), tenu, true);
        auto resultat = calculerAuto (capture, fe);
        if (resultat.erreur.isNotEmpty())
        {
            r.texte = ar::texteEchec (resultat.erreur).toStdString();
            return r;
        }
        r.valeurs = std::move (resultat.valeurs);
        r.texte = resultat.message.toStdString();
        return r;
    }

    // Copies the history steps the processor completed since the last call. The store keeps
    // the last tailleHistorique: the calls must come at least that often (see traiter).
    class Releveur
    {
    public:
        explicit Releveur (const Mesures& m)
            : mesures (m)
        {
        }

        void relever (Releve& releve)
        {
            const int position = mesures.positionHistorique();
            const int nouveaux = std::min (position - vus, Mesures::tailleHistorique);
            for (int k = position - nouveaux; k < position; ++k)
            {
                const auto pas = mesures.pas (k);
                releve.entree.push_back (pas.entree);
                releve.ecart.push_back (pas.ecart);
                releve.reduction.push_back (pas.reduction);
            }
            vus = position;
        }

    private:
        const Mesures& mesures;
        int vus = 0;
    };

    // One file's render, in the order it happens: open the input, settle the settings, open the
    // output, run the processor, then check what was written and put it in place.
    class RenduFichier
    {
    public:
        RenduFichier (const Options& o, const Progression& p)
            : options (o)
            , progression (p)
        {
            formats.registerBasicFormats();
        }

        Rendu executer()
        {
            if (ouvrirEntree() && reglerSiAuto() && ouvrirSortie() && preparer() && traiter() &&
                installer())
                resumer();
            return std::move (r);
        }

    private:
        bool echec (int code, std::string texte)
        {
            r.code = code;
            r.erreur = std::move (texte);
            return false;
        }

        bool verifierChemins();
        bool ouvrirEntree();
        bool controlerContenu (const juce::File& fichier);
        void limiterAuxEchantillonsPresents (const juce::File& fichier);
        bool reglerSiAuto();
        bool ouvrirSortie();
        bool preparer();
        bool traiter();
        bool installer();
        void resumer();

        const Options& options;
        const Progression& progression;
        Rendu r;
        juce::AudioFormatManager formats;
        std::unique_ptr<juce::AudioFormatReader> lecteur;
        int64_t longueur = 0;
        talvero::autoreglage::Valeurs valeursAuto;
        std::unique_ptr<juce::AudioFormat> format;
        fs::path cheminSortie;
        std::unique_ptr<Temporaire> temporaire;
        std::unique_ptr<juce::AudioFormatWriter> ecrivain;
        std::unique_ptr<VeloutaProcessor> processeur;
    };

    // What the paths alone tell, before the input is opened.
    bool RenduFichier::verifierChemins()
    {
        const auto& entree = options.entree;
        format = formatDeSortie (options.sortie);
        if (format == nullptr)
            return echec (codeErreurUsage,
                          "extension de sortie non prise en charge : " + options.sortie);

        std::error_code ec;
        const auto statutEntree = fs::status (entree, ec);
        if (!fs::exists (statutEntree))
            return echec (codeErreurFichier,
                          "fichier d'entrée introuvable : " + guillemets (entree));
        if (fs::is_directory (statutEntree))
            return echec (codeErreurFichier,
                          guillemets (entree) + " est un dossier, pas un fichier audio");
        // A pipe would block the render for ever and a device never ends.
        if (!fs::is_regular_file (statutEntree))
            return echec (codeErreurFichier,
                          guillemets (entree) +
                              " n'est pas un fichier ordinaire (un tube, un périphérique ?) : "
                              "donnez un fichier audio");
        // The same file may hide behind another spelling, a symbolic link or a hard link.
        if (fs::equivalent (entree, options.sortie, ec))
            return echec (codeErreurFichier,
                          "la sortie " + guillemets (options.sortie) +
                              " est le fichier d'entrée lui-même : choisissez un autre nom");
        if (fs::is_directory (fs::status (options.sortie, ec)))
            return echec (codeErreurFichier,
                          "la sortie " + guillemets (options.sortie) + " est un dossier");
        return true;
    }

    bool RenduFichier::ouvrirEntree()
    {
        if (!verifierChemins())
            return false;
        const auto& entree = options.entree;
        const auto fichierEntree = fichierJuce (cheminReel (entree));
        // Opened by content, so a misnamed file still reads and a non-audio one is refused.
        lecteur.reset (formats.createReaderFor (fichierEntree.createInputStream()));
        if (lecteur == nullptr)
            return echec (codeErreurFichier,
                          "impossible de lire " + guillemets (entree) +
                              " : ce n'est pas un fichier WAV, AIFF ou FLAC lisible");
        r.canaux = (int)lecteur->numChannels;
        r.frequenceEchantillonnage = lecteur->sampleRate;
        longueur = std::max<int64_t> (0, lecteur->lengthInSamples);
        if (r.canaux != 1 && r.canaux != 2)
            return echec (codeErreurFichier,
                          guillemets (entree) + " a " + std::to_string (r.canaux) +
                              " canaux : seuls les fichiers mono et stéréo sont pris en charge");
        if (!(r.frequenceEchantillonnage >= 1.0 && r.frequenceEchantillonnage <= 1.0e6))
            return echec (codeErreurFichier,
                          guillemets (entree) +
                              " annonce une fréquence d'échantillonnage invalide");
        return controlerContenu (fichierEntree);
    }

    // A FLAC carries checks of its own: any of them failing refuses the file. A WAV or AIFF has
    // none, and only its length can be found wrong.
    bool RenduFichier::controlerContenu (const juce::File& fichier)
    {
        if (lecteur->getFormatName() != juce::FlacAudioFormat().getFormatName())
        {
            limiterAuxEchantillonsPresents (fichier);
            return true;
        }
        auto raison = controlerFlac (fichier.getFullPathName().toStdString(), options.entree);
        return raison.empty() || echec (codeErreurFichier, std::move (raison));
    }

    // A header may announce far more than the file holds (a recording cut short), and the
    // framework reads the missing part as silence: a few hundred bytes would render hours. The
    // samples there are sound all the same, so they are rendered, and the shortfall is said.
    void RenduFichier::limiterAuxEchantillonsPresents (const juce::File& fichier)
    {
        for (int k = 0; k < formats.getNumKnownFormats(); ++k)
        {
            auto* f = formats.getKnownFormat (k);
            if (f->getFormatName() != lecteur->getFormatName())
                continue;
            // The framework's map of the data chunk ends where the chunk or the file ends.
            std::unique_ptr<juce::MemoryMappedAudioFormatReader> carte (
                f->createMemoryMappedReader (fichier));
            if (carte == nullptr)
                return;
            // Where the file cannot be mapped, the whole file's size still bounds it.
            const int64_t octetsParTrame =
                std::max<int64_t> (1, (int64_t)lecteur->numChannels * lecteur->bitsPerSample / 8);
            const int64_t presents = carte->mapEntireFile() ? carte->getMappedSection().getEnd()
                                                            : fichier.getSize() / octetsParTrame;
            if (presents >= longueur)
                return;
            r.avertissement = guillemets (options.entree) + " annonce " +
                              uneDecimale ((double)longueur / r.frequenceEchantillonnage) +
                              " s mais n'en contient que " +
                              uneDecimale ((double)presents / r.frequenceEchantillonnage) +
                              " s : seules celles-ci sont rendues";
            longueur = presents;
            return;
        }
    }

    bool RenduFichier::reglerSiAuto()
    {
        if (!options.automatique)
            return true;
        auto reglage = reglerAuto (*lecteur, r.canaux, longueur, options.bloc);
        r.texteAuto = reglage.texte;
        if (reglage.lectureInterrompue)
            return echec (codeErreurFichier,
                          "lecture de " + guillemets (options.entree) + " interrompue");
        if (reglage.valeurs.empty())
            return echec (codeErreurFichier, reglage.texte);
        valeursAuto = std::move (reglage.valeurs);
        r.valeursAuto = valeursAuto;
        return true;
    }

    bool RenduFichier::ouvrirSortie()
    {
        cheminSortie = cheminReel (options.sortie);
        temporaire = std::make_unique<Temporaire> (fichierJuce (cheminSortie));
        if (!temporaire->ouvert())
            return echec (codeErreurFichier,
                          "impossible d'écrire dans le dossier de " + guillemets (options.sortie) +
                              " : " + temporaire->raison());
        auto fluxFichier = temporaire->flux();
        ecrivain.reset (format->createWriterFor (
            fluxFichier.get(), r.frequenceEchantillonnage, (unsigned int)r.canaux, 24, {}, 0));
        if (ecrivain == nullptr)
            return echec (codeErreurFichier,
                          "le format de " + guillemets (options.sortie) + " refuse " +
                              std::to_string (r.canaux) + " canal(aux) à " +
                              uneDecimale (r.frequenceEchantillonnage) + " Hz");
        fluxFichier.release(); // the writer owns it now
        return true;
    }

    bool RenduFichier::preparer()
    {
        processeur = std::make_unique<VeloutaProcessor>();
        processeur->passerHorsLigne();
        // The summary's mean and peak reduction come from the feed's accumulators, for the
        // processor's whole life.
        processeur->mesures().suivre (Mesures::fluxSommes);
        const auto disposition =
            r.canaux == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout bus;
        bus.inputBuses.add (disposition);
        bus.outputBuses.add (disposition);
        if (!processeur->setBusesLayout (bus))
            return echec (codeErreurFichier, "le processeur refuse la disposition des canaux");
        processeur->setNonRealtime (true);
        // A state first, as a host restores a session, then the options on top of it.
        if (options.etat.getSize() > 0)
            processeur->setStateInformation (options.etat.getData(), (int)options.etat.getSize());
        for (const auto& [id, valeur] : options.valeurs)
            if (auto* parametre = processeur->parametres().getParameter (id))
                parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
        // The same path as the button's result: clamped into each range, one gesture per value.
        talvero::autoreglage::Auto::appliquer (processeur->parametres(), valeursAuto);
        r.reglages = processeur->reglages();
        processeur->getStateInformation (r.etat);
        processeur->setRateAndBufferSizeDetails (r.frequenceEchantillonnage, options.bloc);
        processeur->prepareToPlay (r.frequenceEchantillonnage, options.bloc);
        return true;
    }

    bool RenduFichier::traiter()
    {
        // The look-ahead delays the output by `latence`: feed that many zeros after the input
        // and drop as many samples from the start of the output.
        const int latence = processeur->getLatencySamples();
        Releveur releveur (processeur->mesures());
        const int parPas = Mesures::echantillonsParPas (r.frequenceEchantillonnage);
        if (options.releve)
            r.releve.pas = parPas / r.frequenceEchantillonnage;
        // Below about 6.4 kHz a long block completes more steps than the history holds, and the
        // picture would lose the oldest: the processor then gets the block in pieces that cannot
        // overrun it. The sound does not depend on how the blocks are cut; the pieces are cut
        // whether or not a picture is asked for, so that the report never depends on it either.
        const int morceau = std::min (options.bloc, Mesures::tailleHistorique * parPas);
        juce::AudioBuffer<float> tampon (r.canaux, options.bloc);
        juce::MidiBuffer midi;
        const int64_t total = longueur + latence;
        for (int64_t position = 0; position < total;)
        {
            const int n = (int)std::min<int64_t> (options.bloc, total - position);
            const int aLire = (int)std::clamp<int64_t> (longueur - position, 0, n);
            tampon.setSize (r.canaux, n, false, false, true);
            tampon.clear();
            if (!lecteur->read (&tampon, 0, aLire, position, true, true))
                return echec (codeErreurFichier,
                              "lecture de " + guillemets (options.entree) + " interrompue");

            for (int o = 0; o < n; o += morceau)
            {
                juce::AudioBuffer<float> piece (
                    tampon.getArrayOfWritePointers(), r.canaux, o, std::min (morceau, n - o));
                if (options.contourner)
                    processeur->processBlockBypassed (piece, midi);
                else
                    processeur->processBlock (piece, midi);
                if (options.releve)
                    releveur.relever (r.releve);
            }

            const int debut = (int)std::clamp<int64_t> (latence - position, 0, n);
            if (debut < n && !ecrivain->writeFromAudioSampleBuffer (tampon, debut, n - debut))
                return echec (codeErreurFichier,
                              "écriture de " + guillemets (options.sortie) + " impossible");
            position += n;

            if (progression)
                progression ((double)std::min (position, longueur) / r.frequenceEchantillonnage,
                             (double)longueur / r.frequenceEchantillonnage);
        }
        processeur->releaseResources();
        return true;
    }

    bool RenduFichier::installer()
    {
        ecrivain.reset(); // completes the header and closes the stream
        std::string raison;
        if (!temporaire->intact (raison))
            return echec (codeErreurFichier,
                          "écriture de " + guillemets (options.sortie) + " impossible : " + raison);
        // A write error at the very end (a full disk) would go unnoticed otherwise: read back.
        auto fluxRelu = temporaire->fichier().createInputStream();
        std::unique_ptr<juce::AudioFormatReader> relecture (
            fluxRelu == nullptr ? nullptr : format->createReaderFor (fluxRelu.release(), true));
        if (temporaire->echecEcriture() || relecture == nullptr ||
            relecture->lengthInSamples != longueur || (int)relecture->numChannels != r.canaux)
            return echec (codeErreurFichier,
                          "écriture de " + guillemets (options.sortie) +
                              " incomplète (disque plein ?)");
        relecture.reset();

        if (!temporaire->installer (raison))
            return echec (codeErreurFichier,
                          "impossible de créer " + guillemets (options.sortie) + " : " + raison);
        return true;
    }

    void RenduFichier::resumer()
    {
        r.echantillons = longueur;
        r.duree = (double)longueur / r.frequenceEchantillonnage;
        const auto a = processeur->mesures().prendre();
        r.reductionMax = a.creteReduction;
        r.reductionMoyenne =
            a.nbEchantillons > 0 ? a.sommeReduction / (double)a.nbEchantillons : 0.0;
    }
} // namespace

std::unique_ptr<juce::AudioFormat> formatDeSortie (const std::string& chemin)
{
    // Only the integer formats we write at 24 bits; the reading side accepts whatever the
    // framework reads.
    const auto extension = extensionMinuscule (chemin);
    if (extension == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return nullptr;
}

std::string uneDecimale (double valeur)
{
    if (std::abs (valeur) < 0.05)
        valeur = 0.0; // never print "-0,0"
    std::array<char, 64> texte {};
    const auto fin =
        std::to_chars (
            texte.data(), texte.data() + texte.size(), valeur, std::chars_format::fixed, 1)
            .ptr;
    std::string resultat (texte.data(), fin);
    std::replace (resultat.begin(), resultat.end(), '.', ',');
    return resultat;
}

std::string guillemets (const std::string& texte)
{
    return "« " + texte + " »";
}

Rendu rendre (const Options& options, const Progression& progression)
{
    return RenduFichier (options, progression).executer();
}

std::string resume (const Rendu& resultat, const std::string& sortie)
{
    return "Velouta : " + uneDecimale (resultat.duree) + " s traitées, réduction max " +
           uneDecimale (resultat.reductionMax) + " dB, moyenne " +
           uneDecimale (resultat.reductionMoyenne) + " dB → " + sortie;
}

} // namespace velouta
