// The fatal framework assertions of the Debug test runs (talvero/assertions): a failed jassert in
// the framework's own code must stop the program, and only the exact entries of the list may let
// one through.

#include "talvero/assertions/AssertionsJuce.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
TEST (AssertionsJuce, LaListeNePermetQueSesEntreesExactes)
{
    const char* liste = "# framework faults\n"
                        "juce_VST3PluginFormat.cpp:1234   # the host's own call order\n"
                        "\n"
                        "  juce_LV2PluginFormat.cpp:88\t\r\n"
                        "juce_File.cpp:20";
    struct Cas
    {
        const char* fichier;
        int ligne;
        bool permise;
    };
    for (const auto& c : {Cas {"/usr/share/juce/x/juce_VST3PluginFormat.cpp", 1234, true},
                          Cas {"juce_VST3PluginFormat.cpp", 1234, true},
                          Cas {"/a/juce_LV2PluginFormat.cpp", 88, true},
                          Cas {"/a/juce_File.cpp", 20, true},
                          Cas {"/a/juce_VST3PluginFormat.cpp", 123, false},
                          Cas {"/a/juce_VST3PluginFormat.cpp", 12345, false},
                          Cas {"/a/juce_File.cpp", 2, false},
                          Cas {"/a/juce_File.cpp", 207, false},
                          Cas {"/a/VST3PluginFormat.cpp", 1234, false},
                          Cas {"/a/framework faults", 0, false}})
    {
        SCOPED_TRACE (std::string (c.fichier) + ':' + std::to_string (c.ligne));
        EXPECT_EQ (velouta::assertions::permise (c.fichier, c.ligne, liste), c.permise);
    }
    EXPECT_FALSE (velouta::assertions::permise ("/a/juce_File.cpp", 20, ""));
}

// The framework's modules compile with the hook too: a relative path handed to juce::File, a misuse
// the framework asserts on in its own source, ends the program with the stack.
TEST (AssertionsJuce, UneAssertionDuFrameworkArreteLeProgramme)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (
        {
            unsetenv ("VELOUTA_ASSERTIONS_PERMISES");
            const juce::File f ("relatif");
        },
        "JUCE Assertion failure in juce_File\\.cpp:[0-9]+\n.*velouta-tests");
}

// A listed assertion only leaves a note; the list is read from the file the environment names.
TEST (AssertionsJuce, UneAssertionPermiseNArretePasLeProgramme)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // A fixed name: the death test's child runs this body again and must find the same file.
    const auto liste = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("velouta-assertions-permises.supp");
    ASSERT_TRUE (liste.replaceWithText ("juce_Essai.cpp:7 # raison\n"));
    EXPECT_EXIT (
        {
            setenv ("VELOUTA_ASSERTIONS_PERMISES", liste.getFullPathName().toRawUTF8(), 1);
            velouta::assertions::echouer ("/x/juce_Essai.cpp", 7);
            velouta::assertions::echouer ("/x/juce_Essai.cpp", 8);
        },
        testing::KilledBySignal (SIGABRT),
        "permise.*juce_Essai\\.cpp:7\n.*JUCE Assertion failure in juce_Essai\\.cpp:8");
    liste.deleteFile();
}
} // namespace
