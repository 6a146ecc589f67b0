// A host with no window: loads the built bundle (the VST3 through the framework's hosting, the
// LV2 through the tests' bare LV2 host), processes, saves and restores its state, and unloads it,
// pausing half-way until a line arrives on its input, so that a script can take the X server
// away under it. With no window open, the plug-in must need no display: the process must live
// through the server's end and say "réussi".
//
// Usage: velouta-sans-ecran vst3 <bundle> | velouta-sans-ecran lv2

#include "tests/HoteLv2.h"
#include "tools/HoteJuce.h"
#include "tools/MaisonVide.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace
{
constexpr int blocs = 200;
constexpr int taille = 512;

void attendreLeSignal()
{
    std::printf ("velouta-sans-ecran : chargé, en attente\n");
    std::fflush (stdout);
    std::string ligne;
    std::getline (std::cin, ligne);
}

int vst3 (const juce::File& bundle)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String erreur;
    const auto hote = trouverPlugin ("vst3", bundle, erreur);
    auto plugin = hote ? hote->creer (48000.0, taille, erreur) : nullptr;
    if (plugin == nullptr)
    {
        std::printf ("ÉCHEC : %s\n", erreur.toRawUTF8());
        return 1;
    }
    plugin->prepareToPlay (48000.0, taille);
    juce::AudioBuffer<float> buffer (2, taille);
    juce::MidiBuffer midi;
    const auto traiter = [&]
    {
        for (int b = 0; b < blocs; ++b)
        {
            for (int i = 0; i < taille; ++i)
                buffer.setSample (b % 2, i, 0.1f * std::sin (0.3f * (float)i));
            plugin->processBlock (buffer, midi);
            tourner (1);
        }
    };
    traiter();
    juce::MemoryBlock etat;
    plugin->getStateInformation (etat);
    attendreLeSignal();
    traiter();
    plugin->setStateInformation (etat.getData(), (int)etat.getSize());
    plugin->getStateInformation (etat);
    tourner (200);
    plugin->releaseResources();
    plugin.reset();
    return 0;
}

int lv2()
{
    aides::Lv2Essai essai;
    if (!essai.valide())
    {
        std::printf ("ÉCHEC : le LV2 ne s'instancie pas\n");
        return 1;
    }
    const std::vector<float> entree (taille, 0.1f);
    for (int b = 0; b < blocs; ++b)
        essai.executer (entree);
    const auto avant = essai.etatSauve();
    attendreLeSignal();
    essai.regler ("seuil", -30.0f);
    for (int b = 0; b < blocs; ++b)
        essai.executer (entree);
    return essai.etatSauve() != avant ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const MaisonVide maison;
    const std::string format = argc > 1 ? argv[1] : "";
    int code = 2;
    if (format == "vst3" && argc == 3)
        code = vst3 (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    else if (format == "lv2" && argc == 2)
        code = lv2();
    else
        std::fprintf (stderr,
                      "Usage : velouta-sans-ecran vst3 <bundle> | velouta-sans-ecran lv2\n");
    if (code == 0)
        std::printf ("velouta-sans-ecran : %s : réussi\n", format.c_str());
    return code;
}
