#include "Rendu.h"

#include "../engine/Analyse.h"
#include "../processor/PluginProcessor.h"
#include "../talvero/autoreglage/Auto.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include <unistd.h>

namespace velouta
{

namespace
{
    namespace fs = std::filesystem;

    struct OptionNumerique
    {
        const char* nom;
        const char* id;
    };

    constexpr std::array<OptionNumerique, 5> optionsNumeriques {{
        {"--threshold", "seuil"},
        {"--frequency", "frequence"},
        {"--range", "plage"},
        {"--output", "sortie"},
        {"--mix", "mix"},
    }};

    std::string guillemets (const std::string& texte)
    {
        return "« " + texte + " »";
    }

    // Accepts a decimal point or a French decimal comma, and nothing around the number.
    std::optional<double> lireNombre (std::string texte)
    {
        std::replace (texte.begin(), texte.end(), ',', '.');
        if (texte.size() > 1 && texte[0] == '+' && texte[1] != '-')
            texte.erase (0, 1);
        double valeur = 0.0;
        const char* fin = texte.data() + texte.size();
        const auto [arret, erreur] = std::from_chars (texte.data(), fin, valeur);
        if (erreur != std::errc() || arret != fin || !std::isfinite (valeur))
            return std::nullopt;
        return valeur;
    }

    std::optional<int> lireEntier (const std::string& texte)
    {
        int valeur = 0;
        const char* fin = texte.data() + texte.size();
        const auto [arret, erreur] = std::from_chars (texte.data(), fin, valeur);
        if (erreur != std::errc() || arret != fin)
            return std::nullopt;
        return valeur;
    }

    std::string extensionMinuscule (const std::string& chemin)
    {
        auto extension = fs::path (chemin).extension().string();
        std::transform (extension.begin(),
                        extension.end(),
                        extension.begin(),
                        [] (unsigned char c) { return (char)std::tolower (c); });
        return extension;
    }

    // Only the integer formats we write at 24 bits; the reading side accepts whatever JUCE reads.
    std::unique_ptr<juce::AudioFormat> formatDeSortie (const std::string& chemin)
    {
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

    // An interrupted render must not leave its temporary file behind. The handler may only use
    // async-signal-safe calls, hence the fixed buffer and unlink().
    char temporaireEnCours[4096] = {};
    volatile std::sig_atomic_t temporaireArme = 0;
    constexpr std::array<int, 3> signauxInterruption {SIGINT, SIGTERM, SIGHUP};

    extern "C" void effacerTemporaireEtQuitter (int signal)
    {
        if (temporaireArme != 0)
            ::unlink (temporaireEnCours);
        std::signal (signal, SIG_DFL);
        std::raise (signal);
    }

    // Owns the temporary output: deletes it unless the render completed, and covers interruptions
    // for as long as it exists.
    class Temporaire
    {
    public:
        explicit Temporaire (juce::File f)
            : fichier (std::move (f))
        {
            const auto chemin = fichier.getFullPathName().toStdString();
            if (chemin.size() >= sizeof (temporaireEnCours))
                return;
            std::memcpy (temporaireEnCours, chemin.c_str(), chemin.size() + 1);
            temporaireArme = 1;
            struct sigaction action = {};
            action.sa_handler = effacerTemporaireEtQuitter;
            sigemptyset (&action.sa_mask);
            for (size_t k = 0; k < signauxInterruption.size(); ++k)
                sigaction (signauxInterruption[k], &action, &anciennes[k]);
            arme = true;
        }

        ~Temporaire()
        {
            if (!garde)
                fichier.deleteFile();
            if (arme)
            {
                for (size_t k = 0; k < signauxInterruption.size(); ++k)
                    sigaction (signauxInterruption[k], &anciennes[k], nullptr);
                temporaireArme = 0;
            }
        }

        const juce::File fichier;
        bool garde = false;

    private:
        bool arme = false;
        std::array<struct sigaction, 3> anciennes {};

        JUCE_DECLARE_NON_COPYABLE (Temporaire)
    };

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
        const double frequence = lecteur.sampleRate;
        juce::AudioBuffer<float> capture (canaux < 2 ? 1 : 2, ar::longueurCapture (frequence));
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

        if (tenu < ar::minimumCapture (frequence))
        {
            r.texte = ar::texteEchec (juce::CharPointer_UTF8 (ar::raisonRienEntendu)).toStdString();
            return r;
        }
        capture.setSize (capture.getNumChannels(), tenu, true);
        auto resultat = calculerAuto (capture, frequence);
        if (resultat.erreur.isNotEmpty())
        {
            r.texte = ar::texteEchec (resultat.erreur).toStdString();
            return r;
        }
        r.valeurs = std::move (resultat.valeurs);
        r.texte = resultat.message.toStdString();
        return r;
    }
} // namespace

Analyse analyserArguments (const std::vector<std::string>& arguments)
{
    Analyse analyse;
    auto& o = analyse.options;
    auto echec = [&analyse] (std::string texte)
    {
        analyse.erreur = std::move (texte);
        return analyse;
    };

    std::vector<std::string> fichiers;
    bool finDesOptions = false;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (finDesOptions || argument.size() < 2 || argument[0] != '-')
        {
            fichiers.push_back (argument);
            continue;
        }
        if (argument == "--")
        {
            finDesOptions = true;
            continue;
        }
        if (argument == "-h" || argument == "--help")
        {
            o.aide = true;
            return analyse;
        }

        // Both "--range 3" and "--range=3".
        std::string nom = argument;
        // A plain string and a flag rather than std::optional: GCC 12 reports a false
        // maybe-uninitialized on the optional's destructor in sanitized builds.
        std::string valeur;
        bool aUneValeur = false;
        if (const auto egal = argument.find ('=');
            argument.starts_with ("--") && egal != std::string::npos)
        {
            nom = argument.substr (0, egal);
            valeur = argument.substr (egal + 1);
            aUneValeur = true;
        }

        if (nom == "--listen" || nom == "--bypass" || nom == "--auto")
        {
            if (aUneValeur)
                return echec ("l'option " + guillemets (nom) + " ne prend pas de valeur");
            if (nom == "--listen")
                o.valeurs.emplace_back ("ecoute", 1.0f);
            else if (nom == "--auto")
                o.automatique = true;
            else
                o.contourner = true;
            continue;
        }

        const auto numerique = std::find_if (optionsNumeriques.begin(),
                                             optionsNumeriques.end(),
                                             [&nom] (const auto& n) { return nom == n.nom; });
        if (numerique == optionsNumeriques.end() && nom != "--mode" && nom != "--block")
            return echec ("option inconnue " + guillemets (argument));

        if (!aUneValeur)
        {
            // A following option is not a value; a negative number is.
            if (i + 1 >= arguments.size() || arguments[i + 1].starts_with ("--"))
                return echec ("il manque une valeur après " + guillemets (nom));
            valeur = arguments[++i];
        }

        if (nom == "--mode")
        {
            if (valeur == "split")
                o.valeurs.emplace_back ("mode", 0.0f);
            else if (valeur == "wide")
                o.valeurs.emplace_back ("mode", 1.0f);
            else
                return echec ("mode " + guillemets (valeur) +
                              " inconnu : choisissez split ou wide");
        }
        else if (nom == "--block")
        {
            const auto bloc = lireEntier (valeur);
            if (!bloc.has_value() || *bloc < 1 || *bloc > blocMaximum)
                return echec ("taille de bloc " + guillemets (valeur) +
                              " invalide : entier de 1 à " + std::to_string (blocMaximum) +
                              " attendu");
            o.bloc = *bloc;
        }
        else
        {
            const auto nombre = lireNombre (valeur);
            if (!nombre.has_value())
                return echec (guillemets (valeur) + " n'est pas un nombre (option " + nom + ")");
            // Out-of-range values are the parameter's to clamp; this only keeps them finite as
            // floats.
            o.valeurs.emplace_back (numerique->id, (float)std::clamp (*nombre, -1.0e9, 1.0e9));
        }
    }

    // The Auto sets all seven values itself: a value given beside it would be silently lost.
    if (o.automatique && !o.valeurs.empty())
        return echec ("--auto règle lui-même les paramètres : retirez les options de réglage");

    if (fichiers.empty())
        return echec ("il manque les fichiers d'entrée et de sortie");
    if (fichiers.size() == 1)
        return echec ("il manque le fichier de sortie");
    if (fichiers.size() > 2)
        return echec ("argument en trop : " + guillemets (fichiers[2]));
    o.entree = fichiers[0];
    o.sortie = fichiers[1];

    if (formatDeSortie (o.sortie) == nullptr)
    {
        const auto extension = fs::path (o.sortie).extension().string();
        return echec ((extension.empty() ? std::string ("le fichier de sortie n'a pas d'extension")
                                         : "extension de sortie " + guillemets (extension) +
                                               " non prise en charge") +
                      " : utilisez .wav, .aif, .aiff ou .flac");
    }
    return analyse;
}

std::string texteAide()
{
    return "Usage : velouta-render ENTRÉE SORTIE [options]\n"
           "\n"
           "Passe un fichier audio mono ou stéréo (WAV, AIFF ou FLAC) dans le dé-esseur Velouta "
           "et\n"
           "écrit le résultat dans SORTIE, au format de son extension (.wav, .aif, .aiff, .flac),\n"
           "en 24 bits, à la fréquence d'échantillonnage et avec les canaux de l'entrée.\n"
           "La sortie a la durée de l'entrée et lui reste alignée : l'anticipation de 1,5 ms est\n"
           "compensée. L'entrée n'est jamais écrasée.\n"
           "\n"
           "Options (en unités réelles ; une valeur hors limites est ramenée dans la plage du\n"
           "réglage, comme une automation) :\n"
           "  --threshold dB     seuil, de -50 à 0 (défaut -20)\n"
           "  --frequency Hz     fréquence, de 2000 à 12000 (défaut 6000)\n"
           "  --range dB         réduction maximale, de 0 à 20 (défaut 8)\n"
           "  --mode split|wide  split : n'atténue que les aigus ; wide : toute la voix\n"
           "                     (défaut split)\n"
           "  --listen           fait entendre ce qui est retiré\n"
           "  --output dB        gain de sortie, de -12 à +12 (défaut 0)\n"
           "  --mix %            part du signal traité, de 0 à 100 (défaut 100)\n"
           "  --bypass           contourne le traitement (la sortie reste alignée)\n"
           "  --auto             règle les sept paramètres comme le bouton Auto, d'après les\n"
           "                     six premières secondes sonores du fichier (seul, sans autre\n"
           "                     option de réglage)\n"
           "  --block N          taille des blocs de traitement, de 1 à 65536 (défaut 512)\n"
           "  -h, --help         affiche cette aide\n"
           "\n"
           "Les nombres acceptent la virgule ou le point décimal ; « --range=3 » vaut « --range 3 "
           "».\n"
           "Codes de retour : 0 succès, 1 erreur de fichier, 2 erreur d'utilisation.\n";
}

Resultat rendre (const Options& o, const Progression& progression)
{
    Resultat r;
    auto echec = [&r] (int code, std::string texte)
    {
        r.code = code;
        r.erreur = std::move (texte);
        return r;
    };

    auto format = formatDeSortie (o.sortie);
    if (format == nullptr)
        return echec (codeErreurUsage, "extension de sortie non prise en charge : " + o.sortie);

    std::error_code ec;
    const auto statutEntree = fs::status (o.entree, ec);
    if (!fs::exists (statutEntree))
        return echec (codeErreurFichier, "fichier d'entrée introuvable : " + guillemets (o.entree));
    if (fs::is_directory (statutEntree))
        return echec (codeErreurFichier,
                      guillemets (o.entree) + " est un dossier, pas un fichier audio");
    // The same file may hide behind another spelling, a symbolic link or a hard link.
    if (fs::equivalent (o.entree, o.sortie, ec))
        return echec (codeErreurFichier,
                      "la sortie " + guillemets (o.sortie) +
                          " est le fichier d'entrée lui-même : choisissez un autre nom");
    if (fs::is_directory (fs::status (o.sortie, ec)))
        return echec (codeErreurFichier, "la sortie " + guillemets (o.sortie) + " est un dossier");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto fichierEntree = fichierJuce (cheminReel (o.entree));
    // Opened by content, so a misnamed file still reads and a non-audio one is refused.
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        formats.createReaderFor (fichierEntree.createInputStream()));
    if (lecteur == nullptr)
        return echec (codeErreurFichier,
                      "impossible de lire " + guillemets (o.entree) +
                          " : ce n'est pas un fichier WAV, AIFF ou FLAC lisible");
    const int canaux = (int)lecteur->numChannels;
    const double frequence = lecteur->sampleRate;
    int64_t longueur = std::max<int64_t> (0, lecteur->lengthInSamples);
    // A file's header may announce far more than the file holds, and the framework reads the
    // missing part as silence: a few hundred bytes would render hours.
    if (lecteur->getFormatName() == "WAV file" || lecteur->getFormatName() == "AIFF file")
    {
        const int64_t octetsParTrame =
            std::max<int64_t> (1, (int64_t)lecteur->numChannels * lecteur->bitsPerSample / 8);
        longueur = std::min<int64_t> (longueur, fichierEntree.getSize() / octetsParTrame);
    }
    else if (lecteur->getFormatName() == "FLAC file")
    {
        // Compressed, but no frame is smaller than ten bytes or holds more than 65535 samples.
        longueur = std::min<int64_t> (longueur, (fichierEntree.getSize() / 10 + 1) * 65535);
    }
    if (canaux != 1 && canaux != 2)
        return echec (codeErreurFichier,
                      guillemets (o.entree) + " a " + std::to_string (canaux) +
                          " canaux : seuls les fichiers mono et stéréo sont pris en charge");
    if (!(frequence >= 1.0 && frequence <= 1.0e6))
        return echec (codeErreurFichier,
                      guillemets (o.entree) + " annonce une fréquence d'échantillonnage invalide");

    talvero::autoreglage::Valeurs valeursAuto;
    if (o.automatique)
    {
        auto reglage = reglerAuto (*lecteur, canaux, longueur, o.bloc);
        r.texteAuto = reglage.texte;
        if (reglage.lectureInterrompue)
            return echec (codeErreurFichier,
                          "lecture de " + guillemets (o.entree) + " interrompue");
        if (reglage.valeurs.empty())
            return echec (codeErreurFichier, reglage.texte);
        valeursAuto = std::move (reglage.valeurs);
    }

    const auto cheminSortie = cheminReel (o.sortie);
    const auto fichierSortie = fichierJuce (cheminSortie);
    Temporaire temporaire (
        fichierSortie.getSiblingFile ("." + fichierSortie.getFileName() + ".velouta-tmp")
            .getNonexistentSibling (false));
    auto flux = std::make_unique<juce::FileOutputStream> (temporaire.fichier);
    if (!flux->openedOk())
        return echec (codeErreurFichier,
                      "impossible d'écrire dans le dossier de " + guillemets (o.sortie) + " : " +
                          flux->getStatus().getErrorMessage().toStdString());
    juce::FileOutputStream* fluxBrut = flux.get();
    std::unique_ptr<juce::AudioFormatWriter> ecrivain (
        format->createWriterFor (fluxBrut, frequence, (unsigned int)canaux, 24, {}, 0));
    if (ecrivain == nullptr)
        return echec (codeErreurFichier,
                      "le format de " + guillemets (o.sortie) + " refuse " +
                          std::to_string (canaux) + " canal(aux) à " + uneDecimale (frequence) +
                          " Hz");
    flux.release(); // the writer owns it now

    VeloutaProcessor processeur;
    // Offline there is no companion to feed or to obey: stop the link and the feed, whose sweep
    // every 300 ms would otherwise empty the accumulators the summary is read from.
    processeur.filMesures->stopThread (2000);
    processeur.membre.stopThread (3000);
    const auto disposition =
        canaux == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout bus;
    bus.inputBuses.add (disposition);
    bus.outputBuses.add (disposition);
    if (!processeur.setBusesLayout (bus))
        return echec (codeErreurFichier, "le processeur refuse la disposition des canaux");
    processeur.setNonRealtime (true);
    for (const auto& [id, valeur] : o.valeurs)
        if (auto* parametre = processeur.parametres.getParameter (id))
            parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
    // The same path as the button's result: clamped into each range, one gesture per value.
    processeur.autoReglage.parametres = &processeur.parametres;
    processeur.autoReglage.poser (valeursAuto);
    processeur.setRateAndBufferSizeDetails (frequence, o.bloc);
    processeur.prepareToPlay (frequence, o.bloc);
    const int latence = processeur.getLatencySamples();

    // The look-ahead delays the output by `latence`: feed that many zeros after the input and
    // drop as many samples from the start of the output.
    juce::AudioBuffer<float> tampon (canaux, o.bloc);
    juce::MidiBuffer midi;
    const int64_t total = longueur + latence;
    for (int64_t position = 0; position < total;)
    {
        const int n = (int)std::min<int64_t> (o.bloc, total - position);
        const int aLire = (int)std::clamp<int64_t> (longueur - position, 0, n);
        tampon.setSize (canaux, n, false, false, true);
        tampon.clear();
        if (!lecteur->read (&tampon, 0, aLire, position, true, true))
            return echec (codeErreurFichier,
                          "lecture de " + guillemets (o.entree) + " interrompue");

        if (o.contourner)
            processeur.processBlockBypassed (tampon, midi);
        else
            processeur.processBlock (tampon, midi);

        const int debut = (int)std::clamp<int64_t> (latence - position, 0, n);
        if (debut < n && !ecrivain->writeFromAudioSampleBuffer (tampon, debut, n - debut))
            return echec (codeErreurFichier,
                          "écriture de " + guillemets (o.sortie) + " impossible");
        position += n;

        if (progression)
            progression ((double)std::min (position, longueur) / frequence,
                         (double)longueur / frequence);
    }
    processeur.releaseResources();

    const bool fluxEnEchec = fluxBrut->getStatus().failed();
    ecrivain.reset(); // completes the header and closes the file
    // A write error at the very end (a full disk) would go unnoticed otherwise: read back.
    std::unique_ptr<juce::AudioFormatReader> relecture (
        format->createReaderFor (temporaire.fichier.createInputStream().release(), true));
    if (fluxEnEchec || relecture == nullptr || relecture->lengthInSamples != longueur ||
        (int)relecture->numChannels != canaux)
        return echec (codeErreurFichier,
                      "écriture de " + guillemets (o.sortie) + " incomplète (disque plein ?)");
    relecture.reset();

    fs::rename (temporaire.fichier.getFullPathName().toStdString(), cheminSortie, ec);
    if (ec)
        return echec (codeErreurFichier,
                      "impossible de créer " + guillemets (o.sortie) + " : " + ec.message());
    temporaire.garde = true;

    r.echantillons = longueur;
    r.duree = (double)longueur / frequence;
    r.reductionMax = processeur.creteReduction.exchange (0.0f);
    const double somme = processeur.sommeReduction.exchange (0.0);
    const int64_t nombre = processeur.nbEchantillons.exchange (0);
    r.reductionMoyenne = nombre > 0 ? somme / (double)nombre : 0.0;
    return r;
}

std::string resume (const Resultat& resultat, const std::string& sortie)
{
    return "Velouta : " + uneDecimale (resultat.duree) + " s traitées, réduction max " +
           uneDecimale (resultat.reductionMax) + " dB, moyenne " +
           uneDecimale (resultat.reductionMoyenne) + " dB → " + sortie;
}

} // namespace velouta
