// One framework initialiser for the whole test binary: the processor, the message loop, the
// hosting classes and the editor all need it. The hosting tests load the bundles just built,
// whatever the user has installed.

#include "tools/MaisonVide.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    const MaisonVide maison;
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
