# The framework's VST3 wrapper copies each input bus's channel mapping, and the std::vector inside
# it, in every block it processes (ClientBufferMapperData::setUpInputChannels): one allocation and
# one release on the host's audio thread per block, with any VST3 host. The wrapper is compiled
# against a private copy of the one framework header that holds that line, written here from the
# system's copy with the copy made a reference. The configure stops if the framework's text is
# not exactly what this mends, rather than build a wrapper that allocates again.
set (VELOUTA_ENTETE_VST3 "${VELOUTA_MODULES_JUCE}/juce_audio_processors/format_types/juce_VST3Common.h")
set (VELOUTA_SURCOUCHE_VST3 "${CMAKE_BINARY_DIR}/surcouche-vst3")

function (velouta_ecrire_surcouche_vst3)
    file (READ "${VELOUTA_ENTETE_VST3}" texte)
    set (copie "            const auto mapping = map[busIndex];\n")
    set (reference "            const auto& mapping = map[busIndex];\n")
    string (REPLACE "${copie}" "" sans "${texte}")
    string (LENGTH "${texte}" longueur)
    string (LENGTH "${sans}" longueurSans)
    string (LENGTH "${copie}" longueurCopie)
    math (EXPR occurrences "(${longueur} - ${longueurSans}) / ${longueurCopie}")
    if (NOT occurrences EQUAL 1)
        message (FATAL_ERROR "${VELOUTA_ENTETE_VST3}: the per-block copy of a channel mapping "
            "appears ${occurrences} times, where the VST3 mend (formats/vst3/Vst3.cmake) expects "
            "it once. Check the framework's wrapper for allocations on the audio thread, and "
            "update or retire the mend.")
    endif ()
    string (REPLACE "${copie}" "${reference}" mende "${texte}")
    set (sortie "${VELOUTA_SURCOUCHE_VST3}/juce_audio_processors/format_types/juce_VST3Common.h")
    # Written only when it changes, so that a new configure rebuilds nothing.
    set (ancien "")
    if (EXISTS "${sortie}")
        file (READ "${sortie}" ancien)
    endif ()
    if (NOT ancien STREQUAL mende)
        file (WRITE "${sortie}" "${mende}")
    endif ()
    set_property (DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${VELOUTA_ENTETE_VST3}")
endfunction ()

velouta_ecrire_surcouche_vst3 ()

# A VST3 module's wrapper finds the private header before the framework's own (the wrapper
# includes it by its module path).
function (velouta_mender_vst3 cible)
    target_include_directories (${cible} BEFORE PRIVATE "${VELOUTA_SURCOUCHE_VST3}")
endfunction ()
