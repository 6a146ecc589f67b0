/*
 * Plays the host's side of LV2 against the built plug-in, inside the test process. One shared
 * bundle object supplies the port descriptions and the URID table, while each test instance keeps
 * its own port buffers and a queue of forged messages. A run copies the samples and the queue into
 * those buffers, calls the plug-in, and leaves its answers in the output atom buffer until the
 * next run resets it. State goes through callbacks instead, outside runs.
 */
#include "HoteLv2.h"

#include "processor/PluginProcessor.h"

#include <juce_core/juce_core.h>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace aides
{

namespace
{
    const std::string uriPlugin = JucePlugin_LV2URI;
    constexpr std::size_t capaciteAtomes = 65536;

    LV2_URID mapper (LV2_URID_Map_Handle h, const char* uri)
    {
        return static_cast<BundleLv2*> (h)->urid (uri);
    }

    const char* demapper (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        return static_cast<BundleLv2*> (h)->uri (id);
    }
} // namespace

BundleLv2& BundleLv2::le()
{
    // Built on first use and kept at one address, because the map structures handed to the plug-in
    // point to it.
    static BundleLv2 bundle;
    return bundle;
}

BundleLv2::BundleLv2()
{
    carte = {this, mapper};
    inverse = {this, demapper};
    monde = lilv_world_new();
    lilv_world_load_specifications (monde);
    // lilv expects a bundle URI to end with a slash, so one is added to the directory path.
    const auto dossier = "file://" + std::string (VELOUTA_LV2) + "/";
    LilvNode* noeud = lilv_new_uri (monde, dossier.c_str());
    lilv_world_load_bundle (monde, noeud);
    lilv_node_free (noeud);
    LilvNode* uri = lilv_new_uri (monde, uriPlugin.c_str());
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (monde), uri);
    lilv_node_free (uri);
    if (plugin == nullptr)
        throw std::runtime_error ("le bundle LV2 construit est illisible");
    char* chemin =
        lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
    bibliotheque = chemin;
    lilv_free (chemin);
}

// The same URI gets the same number back. The table starts with one placeholder entry, so the
// first URI gets 1 and 0 stays free, as LV2 reserves it for "no URID".
LV2_URID BundleLv2::urid (const std::string& uri)
{
    if (const auto i = ids.find (uri); i != ids.end())
        return i->second;
    noms.push_back (uri);
    return ids[uri] = static_cast<LV2_URID> (noms.size() - 1);
}

const char* BundleLv2::uri (LV2_URID id) const
{
    return id < noms.size() ? noms[id].c_str() : nullptr;
}

uint32_t BundleLv2::indice (const char* symbole) const
{
    LilvNode* s = lilv_new_string (monde, symbole);
    const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, s);
    lilv_node_free (s);
    if (port == nullptr)
        throw std::runtime_error (std::string ("pas de port ") + symbole);
    return lilv_port_get_index (plugin, port);
}

uint32_t BundleLv2::nombrePorts() const
{
    return lilv_plugin_get_num_ports (plugin);
}

Lv2Essai::Lv2Essai (FormeBloc forme,
                    int64_t longueur,
                    const char* symbole,
                    bool brancherMessages,
                    Fournies fournies)
    : bundle (BundleLv2::le())
{
    // Each instance takes its own reference on the library, given back by dlclose in the
    // destructor.
    bibliotheque = dlopen (bundle.bibliotheque.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (bibliotheque == nullptr)
        throw std::runtime_error (dlerror());
    using Entree = const LV2_Descriptor* (*)(uint32_t);
    const auto entree = reinterpret_cast<Entree> (dlsym (bibliotheque, symbole));
    if (entree == nullptr)
        throw std::runtime_error (std::string ("pas de point d'entrée ") + symbole);
    descripteur = entree (0);

    const LV2_URID typeInt = bundle.urid (LV2_ATOM__Int);
    const LV2_URID typeLong = bundle.urid (LV2_ATOM__Long);
    const auto valeur4 = static_cast<int32_t> (longueur);
    const auto valeur8 = static_cast<int64_t> (longueur);
    // Size, type and value pointer must agree with the form asked for: int4 gives 4 bytes typed
    // Int, int8 gives 8 bytes still typed Int, long8 gives 8 bytes typed Long. The zeroed entry
    // ends the array. The pointers lead to locals, so they hold only while this constructor runs.
    LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE,
         0,
         bundle.urid (LV2_BUF_SIZE__maxBlockLength),
         forme == FormeBloc::int4 ? 4u : 8u,
         forme == FormeBloc::long8 ? typeLong : typeInt,
         forme == FormeBloc::int4 ? static_cast<const void*> (&valeur4) : &valeur8},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature fCarte {LV2_URID__map, &bundle.carte};
    const LV2_Feature fInverse {LV2_URID__unmap, &bundle.inverse};
    const LV2_Feature fOptions {LV2_OPTIONS__options, options};
    const LV2_Feature fBorne {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> fonctions {&fCarte, &fInverse};
    if (forme != FormeBloc::absente)
        fonctions.insert (fonctions.end(), {&fOptions, &fBorne});
    // This replaces the list built above, whatever the block form: sansCarte leaves the
    // bounded-block promise alone, a count of 1, and aucune leaves nothing, a count of 0.
    if (fournies != Fournies::toutes)
    {
        fonctions.assign (fournies == Fournies::sansCarte ? 1 : 0, &fBorne);
        brancherMessages = false;
    }
    fonctions.push_back (nullptr);

    handle = descripteur->instantiate (descripteur, 48000.0, VELOUTA_LV2, fonctions.data());
    // The framework's own entry point is only asked whether it starts: it knows nothing of the
    // ports the layer adds.
    if (handle == nullptr || std::strcmp (symbole, "lv2_descriptor") != 0)
        return;
    // Filled by hand so that lilv functions taking an instance accept one lilv did not create. The
    // destructor here releases the handle.
    instanceLilv = {descripteur, handle, nullptr};

    // Every control input at its described default, as a host leaves a port it does not touch.
    const uint32_t n = bundle.nombrePorts();
    // Sized before any port is connected, since the plug-in is given the addresses of these floats
    // and a later resize could move them.
    controles.assign (n, 0.0f);
    std::vector<float> defauts (n);
    lilv_plugin_get_port_ranges_float (bundle.plugin, nullptr, nullptr, defauts.data());
    audio.assign (4, std::vector<float> (tailleMax));
    // Held as 8-byte words because atoms must be 8-byte aligned: 65536 bytes make 8192 words.
    entreeAtomes.assign (capaciteAtomes / 8, 0);
    sortieAtomes.assign (capaciteAtomes / 8, 0);
    // The order is the index into the audio buffers: 0 and 1 are inputs, 2 and 3 outputs, which
    // the run relies on.
    const char* audioSymboles[] = {"audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2"};
    const uint32_t in = bundle.indice ("in"), out = bundle.indice ("out");
    for (uint32_t p = 0; p < n; ++p)
    {
        // lilv reports a port without a default as NaN, which becomes 0 here.
        controles[p] = std::isnan (defauts[p]) ? 0.0f : defauts[p];
        // Audio ports get a control float for a moment, then their real buffers in the loop below.
        // The two message ports are left out so that they stay unconnected unless asked for.
        if (p != in && p != out)
            descripteur->connect_port (handle, p, &controles[p]);
    }
    for (int c = 0; c < 4; ++c)
        descripteur->connect_port (
            handle, bundle.indice (audioSymboles[c]), audio[(size_t)c].data());
    if (brancherMessages)
    {
        descripteur->connect_port (handle, in, entreeAtomes.data());
        descripteur->connect_port (handle, out, sortieAtomes.data());
    }
    if (descripteur->activate != nullptr)
        descripteur->activate (handle);
}

Lv2Essai::~Lv2Essai()
{
    // The plug-in must be stopped and freed before its library is closed, as that code lives in
    // the library. The handle is null when instantiate refused.
    if (handle != nullptr)
    {
        if (descripteur->deactivate != nullptr)
            descripteur->deactivate (handle);
        descripteur->cleanup (handle);
    }
    if (bibliotheque != nullptr)
        dlclose (bibliotheque);
}

void Lv2Essai::port (const char* symbole, float valeur)
{
    controles[bundle.indice (symbole)] = valeur;
}

namespace
{
    LV2_Atom_Forge forgePour (BundleLv2& b, std::vector<uint8_t>& tampon)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &b.carte);
        lv2_atom_forge_set_buffer (&forge, tampon.data(), tampon.size());
        return forge;
    }

    std::string uriParametre (const char* id)
    {
        return uriPlugin + ":" + id;
    }
} // namespace

// Each message is forged alone, as one event's time and body, and appended.
void Lv2Essai::regler (const char* id, float valeur)
{
    std::vector<uint8_t> t (256);
    auto forge = forgePour (bundle, t);
    lv2_atom_forge_frame_time (&forge, 0);
    LV2_Atom_Forge_Frame objet;
    lv2_atom_forge_object (&forge, &objet, 0, bundle.urid (LV2_PATCH__Set));
    lv2_atom_forge_key (&forge, bundle.urid (LV2_PATCH__property));
    lv2_atom_forge_urid (&forge, bundle.urid (uriParametre (id)));
    lv2_atom_forge_key (&forge, bundle.urid (LV2_PATCH__value));
    lv2_atom_forge_float (&forge, valeur);
    lv2_atom_forge_pop (&forge, &objet);
    // The offset is the number of bytes written, padding to 8 included, so the next message
    // appended starts aligned. A Set takes 72 bytes: 8 of time, 16 of object header, then 8 of key
    // and 16 of value, twice.
    messages.insert (messages.end(), t.begin(), t.begin() + forge.offset);
}

void Lv2Essai::demander (const char* id)
{
    std::vector<uint8_t> t (256);
    auto forge = forgePour (bundle, t);
    lv2_atom_forge_frame_time (&forge, 0);
    LV2_Atom_Forge_Frame objet;
    lv2_atom_forge_object (&forge, &objet, 0, bundle.urid (LV2_PATCH__Get));
    if (id != nullptr)
    {
        lv2_atom_forge_key (&forge, bundle.urid (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, bundle.urid (uriParametre (id)));
    }
    lv2_atom_forge_pop (&forge, &objet);
    messages.insert (messages.end(), t.begin(), t.begin() + forge.offset);
}

void Lv2Essai::connecterAtomes()
{
    auto* entree = reinterpret_cast<LV2_Atom_Sequence*> (entreeAtomes.data());
    // An atom's size leaves out its own header: with one 72-byte Set queued it is 8 + 72 = 80, and
    // with nothing queued 8, an empty sequence.
    entree->atom = {static_cast<uint32_t> (sizeof (LV2_Atom_Sequence_Body) + messages.size()),
                    bundle.urid (LV2_ATOM__Sequence)};
    entree->body = {0, 0};
    std::copy (messages.begin(), messages.end(), reinterpret_cast<uint8_t*> (entree + 1));
    messages.clear();
    // By LV2 convention this tells the plug-in its room, 65536 - 8 = 65528 bytes. Its answer
    // overwrites the header, so it is set again before each run.
    auto* sortie = reinterpret_cast<LV2_Atom*> (sortieAtomes.data());
    *sortie = {static_cast<uint32_t> (capaciteAtomes - sizeof (LV2_Atom)),
               bundle.urid (LV2_ATOM__Chunk)};
}

std::vector<float> Lv2Essai::executer (const std::vector<float>& entree)
{
    const auto n = static_cast<uint32_t> (entree.size());
    if (n > tailleMax)
        throw std::runtime_error ("bloc trop long pour l'hôte d'essai");
    std::copy (entree.begin(), entree.end(), audio[0].begin());
    std::copy (entree.begin(), entree.end(), audio[1].begin());
    connecterAtomes();
    descripteur->run (handle, n);
    return {audio[2].begin(), audio[2].begin() + n};
}

// Walks the sequence left by the last run. A setting announced twice keeps both entries, in the
// order written.
std::multimap<std::string, float> Lv2Essai::annonces() const
{
    std::multimap<std::string, float> lues;
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (sortieAtomes.data());
    auto& b = bundle;
    for (const auto* e = lv2_atom_sequence_begin (&sequence->body);
         !lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, e);
         e = lv2_atom_sequence_next (e))
    {
        const auto* objet = reinterpret_cast<const LV2_Atom_Object*> (&e->body);
        if (e->body.type != b.urid (LV2_ATOM__Object) ||
            objet->body.otype != b.urid (LV2_PATCH__Set))
            continue;
        // lv2_atom_object_get fills in just the keys it finds, so these stay null for an absent
        // one.
        const LV2_Atom* propriete = nullptr;
        const LV2_Atom* valeur = nullptr;
        lv2_atom_object_get (
            objet, b.urid (LV2_PATCH__property), &propriete, b.urid (LV2_PATCH__value), &valeur, 0);
        if (propriete == nullptr || valeur == nullptr || valeur->type != b.urid (LV2_ATOM__Float))
            continue;
        // The part after the last colon is the setting's id, undoing uriParametre; a URI without a
        // colon is kept whole, as npos + 1 is 0.
        const std::string uri = b.uri (reinterpret_cast<const LV2_Atom_URID*> (propriete)->body);
        lues.emplace (uri.substr (uri.rfind (':') + 1),
                      reinterpret_cast<const LV2_Atom_Float*> (valeur)->body);
    }
    return lues;
}

uint32_t Lv2Essai::restaurerRien()
{
    const auto chercher =
        [] (LV2_State_Handle, uint32_t, size_t*, uint32_t*, uint32_t*) -> const void*
    { return nullptr; };
    const auto* etat = static_cast<const LV2_State_Interface*> (
        descripteur->extension_data (LV2_STATE__interface));
    return etat->restore (handle, chercher, nullptr, 0, nullptr);
}

uint32_t Lv2Essai::restaurerTexte (const std::string& texte)
{
    // The callback must convert to a C function pointer and so captures nothing: its data travels
    // through the handle instead.
    struct Source
    {
        BundleLv2* b;
        const std::string& texte;
    } source {&bundle, texte};
    const auto chercher = [] (LV2_State_Handle h,
                              uint32_t cle,
                              size_t* taille,
                              uint32_t* type,
                              uint32_t* drapeaux) -> const void*
    {
        auto& s = *static_cast<Source*> (h);
        // The plug-in's own state key is the one answered. The size counts the final zero, so
        // "abc" is given as 4.
        if (cle != s.b->urid (uriPlugin + ":StateString"))
            return nullptr;
        *taille = s.texte.size() + 1;
        *type = s.b->urid (LV2_ATOM__String);
        *drapeaux = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return s.texte.c_str();
    };
    const auto* etat = static_cast<const LV2_State_Interface*> (
        descripteur->extension_data (LV2_STATE__interface));
    return etat->restore (handle, chercher, &source, 0, nullptr);
}

std::map<std::string, float> Lv2Essai::etatSauve()
{
    struct Prise
    {
        BundleLv2* b;
        std::string texte;
    } prise {&bundle, {}};
    const auto ranger =
        [] (LV2_State_Handle h, uint32_t cle, const void* valeur, size_t taille, uint32_t, uint32_t)
        -> LV2_State_Status
    {
        auto& p = *static_cast<Prise*> (h);
        // The value is copied, as it need not outlive the callback. strnlen stops at the final
        // zero, or at the given size if there is none. Other keys are accepted and dropped.
        if (std::string (p.b->uri (cle)) == uriPlugin + ":StateString")
            p.texte.assign (static_cast<const char*> (valeur),
                            strnlen (static_cast<const char*> (valeur), taille));
        return LV2_STATE_SUCCESS;
    };
    const auto* etat = static_cast<const LV2_State_Interface*> (
        descripteur->extension_data (LV2_STATE__interface));
    etat->save (handle, ranger, &prise, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);

    juce::MemoryBlock bloc;
    bloc.fromBase64Encoding (prise.texte);
    std::map<std::string, float> valeurs;
    // If the state cannot be read, the map comes back empty.
    if (const auto xml = VeloutaProcessor::lireEtat (bloc.getData(), (int)bloc.getSize()))
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            valeurs[param->getStringAttribute ("id").toStdString()] =
                (float)param->getDoubleAttribute ("value");
    return valeurs;
}

} // namespace aides
