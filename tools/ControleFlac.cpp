#include "ControleFlac.h"

#include "Rendu.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>

namespace velouta
{

namespace
{
    // What the decoding met, filled by libFLAC's callbacks.
    struct Decodage
    {
        uint64_t annonces = 0; // STREAMINFO's total; 0 when unknown
        unsigned frequence = 0;
        uint64_t decodes = 0;
        const char* panne = nullptr; // the first error, or null
        uint64_t positionPanne = 0;
    };

    const char* texteDe (FLAC__StreamDecoderErrorStatus statut)
    {
        switch (statut)
        {
            case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
                return "synchronisation perdue";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
                return "en-tête de trame invalide";
            case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
                return "somme de contrôle d'une trame fausse";
            case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
                return "flux illisible";
            case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
                return "métadonnées invalides";
            default:
                return "erreur de décodage";
        }
    }

    FLAC__StreamDecoderWriteStatus recevoirTrame (const FLAC__StreamDecoder*,
                                                  const FLAC__Frame* trame,
                                                  const FLAC__int32* const[],
                                                  void* donnees)
    {
        auto& d = *static_cast<Decodage*> (donnees);
        // After the first error nothing more is worth decoding.
        if (d.panne != nullptr)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        d.decodes += trame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void
    recevoirMetadonnees (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* donnees)
    {
        auto& d = *static_cast<Decodage*> (donnees);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        d.annonces = m->data.stream_info.total_samples;
        d.frequence = m->data.stream_info.sample_rate;
    }

    void recevoirErreur (const FLAC__StreamDecoder*,
                         FLAC__StreamDecoderErrorStatus statut,
                         void* donnees)
    {
        auto& d = *static_cast<Decodage*> (donnees);
        if (d.panne != nullptr)
            return;
        d.panne = texteDe (statut);
        d.positionPanne = d.decodes;
    }

    struct Liberateur
    {
        void operator() (FLAC__StreamDecoder* decodeur) const
        {
            FLAC__stream_decoder_delete (decodeur);
        }
    };

    std::string secondes (uint64_t echantillons, unsigned frequence)
    {
        return uneDecimale (frequence > 0 ? (double)echantillons / (double)frequence : 0.0) + " s";
    }
} // namespace

std::string controlerFlac (const std::string& chemin, const std::string& nom)
{
    const auto endommage = guillemets (nom) + " est endommagé : ";
    std::unique_ptr<FLAC__StreamDecoder, Liberateur> decodeur (FLAC__stream_decoder_new());
    Decodage d;
    if (decodeur == nullptr || !FLAC__stream_decoder_set_md5_checking (decodeur.get(), true) ||
        FLAC__stream_decoder_init_file (decodeur.get(),
                                        chemin.c_str(),
                                        recevoirTrame,
                                        recevoirMetadonnees,
                                        recevoirErreur,
                                        &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return "impossible de lire " + guillemets (nom);

    const bool jusquAuBout = FLAC__stream_decoder_process_until_end_of_stream (decodeur.get());
    // Also compares the MD5 signature, when the stream has one and was decoded whole.
    const bool empreinteJuste = FLAC__stream_decoder_finish (decodeur.get());
    if (d.panne == nullptr && !jusquAuBout)
    {
        d.panne = "lecture interrompue";
        d.positionPanne = d.decodes;
    }
    if (d.panne != nullptr)
        return endommage + "décodage impossible à " + secondes (d.positionPanne, d.frequence) +
               " (" + d.panne + ")";
    if (d.decodes < d.annonces)
        return endommage + "le son s'arrête à " + secondes (d.decodes, d.frequence) + " sur les " +
               secondes (d.annonces, d.frequence) + " annoncées";
    if (!empreinteJuste)
        return endommage + "le son décodé ne correspond pas à son empreinte MD5";
    return {};
}

} // namespace velouta
