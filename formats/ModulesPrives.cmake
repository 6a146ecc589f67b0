# Two framework files fail real hosts, and the format wrappers compile against private copies of
# them, written at configure time from the system's copies with one checked substitution each: the
# configure stops if the framework's text is not exactly what a mend expects, rather than build an
# unmended wrapper. The copies live in a private module tree that comes first in the wrappers'
# include path; its other files are links to the system's, so that the wrappers' relative includes
# find the private copies too. The system's JUCE is never touched.
#
# 1. juce_VST3Common.h: the VST3 wrapper copies each input bus's channel mapping, and the
#    std::vector inside it, in every block (ClientBufferMapperData::setUpInputChannels): one
#    allocation and one release on the host's audio thread per block, with any VST3 host.
# 2. juce_LinuxMessageThread.h: the thread that both wrappers start as the plug-in's message
#    thread opens the X display as it starts, whether a window ever opens or not; with no DISPLAY
#    it tries ":0.0", and Xlib ends the whole host process when that server goes away (a headless
#    DAW, a render farm, a server that restarts). The display opens with the first window instead,
#    as the framework's windows open it when they need it.
set (VELOUTA_MODULES_PRIVES "${CMAKE_BINARY_DIR}/modules-prives")

# Writes the private copy of one framework file with `avant` replaced by `apres`, exactly once.
function (velouta_copie_mendee chemin avant apres raison)
    set (origine "${VELOUTA_MODULES_JUCE}/${chemin}")
    file (READ "${origine}" texte)
    string (REPLACE "${avant}" "" sans "${texte}")
    string (LENGTH "${texte}" longueur)
    string (LENGTH "${sans}" longueurSans)
    string (LENGTH "${avant}" longueurAvant)
    math (EXPR occurrences "(${longueur} - ${longueurSans}) / ${longueurAvant}")
    if (NOT occurrences EQUAL 1)
        message (FATAL_ERROR "${origine}: the text mended for ${raison} appears ${occurrences} "
            "times, where formats/ModulesPrives.cmake expects it once: check the framework's "
            "wrapper again, and update or retire the mend.")
    endif ()
    string (REPLACE "${avant}" "${apres}" mende "${texte}")
    set (sortie "${VELOUTA_MODULES_PRIVES}/${chemin}")
    # Written only when it changes, so that a new configure rebuilds nothing.
    set (ancien "")
    if (EXISTS "${sortie}" AND NOT IS_SYMLINK "${sortie}")
        file (READ "${sortie}" ancien)
    endif ()
    if (NOT ancien STREQUAL mende)
        file (REMOVE "${sortie}")
        file (WRITE "${sortie}" "${mende}")
    endif ()
    set_property (DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${origine}")
endfunction ()

# Links to the system's files of one framework folder, beside which a private copy will sit.
function (velouta_lier_dossier dossier)
    file (MAKE_DIRECTORY "${VELOUTA_MODULES_PRIVES}/${dossier}")
    file (GLOB fichiers RELATIVE "${VELOUTA_MODULES_JUCE}/${dossier}" "${VELOUTA_MODULES_JUCE}/${dossier}/*")
    foreach (fichier ${fichiers})
        set (lien "${VELOUTA_MODULES_PRIVES}/${dossier}/${fichier}")
        if (NOT IS_DIRECTORY "${VELOUTA_MODULES_JUCE}/${dossier}/${fichier}" AND NOT EXISTS "${lien}")
            file (CREATE_LINK "${VELOUTA_MODULES_JUCE}/${dossier}/${fichier}" "${lien}" SYMBOLIC)
        endif ()
    endforeach ()
endfunction ()

foreach (dossier juce_audio_plugin_client juce_audio_plugin_client/VST3
        juce_audio_plugin_client/LV2 juce_audio_plugin_client/utility)
    velouta_lier_dossier (${dossier})
endforeach ()
file (MAKE_DIRECTORY "${VELOUTA_MODULES_PRIVES}/juce_audio_processors/format_types")

velouta_copie_mendee (juce_audio_processors/format_types/juce_VST3Common.h
    "            const auto mapping = map[busIndex];\n"
    "            const auto& mapping = map[busIndex];\n"
    "the VST3 wrapper's per-block copy of a channel mapping")
velouta_copie_mendee (juce_audio_plugin_client/utility/juce_LinuxMessageThread.h
    "        XWindowSystem::getInstance();\n"
    "        // (Velouta: no X display here; the first window opens it.)\n"
    "the message thread's X display")

# A plug-in module's wrapper compiled against the private tree. The VST3 wrapper reaches its
# headers by relative paths, so its source is compiled from the private tree too, in place of the
# system's (left in the target, as a header).
set (VELOUTA_SOURCE_VST3_JUCE "${VELOUTA_MODULES_JUCE}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
function (velouta_mender_wrapper cible format)
    target_include_directories (${cible} BEFORE PRIVATE "${VELOUTA_MODULES_PRIVES}")
    if (format STREQUAL "VST3")
        get_target_property (dossierCible ${cible} SOURCE_DIR)
        set_source_files_properties ("${VELOUTA_SOURCE_VST3_JUCE}" DIRECTORY "${dossierCible}"
            PROPERTIES HEADER_FILE_ONLY ON)
        target_sources (${cible} PRIVATE
            "${VELOUTA_MODULES_PRIVES}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    endif ()
endfunction ()
