// Forced into every C++ file of a build with VELOUTA_ASSERTIONS_FATALES, the framework's modules
// included. Left alone, a failed jassert away from a debugger only writes one line to the error
// stream and carries on, which no test run notices: here it stops the program instead.
#pragma once

#ifdef __cplusplus
namespace velouta::assertions
{
// Writes the framework's usual "JUCE Assertion failure in <file>:<line>" line and the stack, then
// aborts; an assertion that the list named by VELOUTA_ASSERTIONS_PERMISES allows only writes a
// note and returns.
void echouer (const char* fichier, int ligne) noexcept;

// Whether `liste` (the text of such a list: "name.cpp:line" per line, anything after '#' a
// comment) allows an assertion raised at `fichier`, a path as __FILE__ gives it, and `ligne`.
bool permise (const char* fichier, int ligne, const char* liste) noexcept;
} // namespace velouta::assertions

// The framework's macro for what a failed assertion does before trying to break into a
// debugger; juce_PlatformDefs.h keeps a definition that is already there.
#define JUCE_LOG_CURRENT_ASSERTION ::velouta::assertions::echouer (__FILE__, __LINE__);
#endif
