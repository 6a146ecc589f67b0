# Installing Velouta system-wide, and the Debian package made from that installation:
#
#     cmake --install build --prefix P      the files below, under P
#     (cd build && cpack -G DEB)            build/velouta_<version>_amd64.deb, for /usr
#
# Where each file goes follows what Debian's own plug-in packages do: the bundles in lib/lv2 and
# lib/vst3 (where hosts look), the programs in bin, the documents in share/doc/velouta.

include (GNUInstallDirs)

set (VELOUTA_PAQUET velouta)
set (VELOUTA_DOC "${CMAKE_INSTALL_DATADIR}/doc/${VELOUTA_PAQUET}")
set (VELOUTA_MAINTENEUR "Talvero <contact@talvero.example>")

# Debian's changelog format, which dpkg and lintian read: the release's items, wrapped at 80
# columns, signed with the release's date.
function (velouta_ecrire_changelog_debian fichier date items)
    set (texte "${VELOUTA_PAQUET} (${PROJECT_VERSION}) unstable; urgency=medium\n\n")
    foreach (item IN LISTS items)
        string (REPLACE "`" "" item "${item}")
        string (REGEX REPLACE "  +" " " item "${item}")
        set (ligne "  *")
        string (REPLACE " " ";" mots "${item}")
        foreach (mot IN LISTS mots)
            string (LENGTH "${ligne} ${mot}" longueur)
            if (longueur GREATER 78)
                string (APPEND texte "${ligne}\n")
                set (ligne "   ")
            endif ()
            string (APPEND ligne " ${mot}")
        endforeach ()
        string (APPEND texte "${ligne}\n")
    endforeach ()
    execute_process (COMMAND date -u -R -d "${date} 12:00:00 UTC"
        OUTPUT_VARIABLE date_rfc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string (APPEND texte "\n -- ${VELOUTA_MAINTENEUR}  ${date_rfc}\n")
    string (REPLACE "<pv>" ";" texte "${texte}")
    string (REPLACE "<co>" "[" texte "${texte}")
    string (REPLACE "<cf>" "]" texte "${texte}")
    file (WRITE "${fichier}" "${texte}")
endfunction ()

set (VELOUTA_PAQUET_DOSSIER "${CMAKE_BINARY_DIR}/paquet")
velouta_ecrire_changelog_debian ("${VELOUTA_PAQUET_DOSSIER}/changelog"
    "${VELOUTA_DATE_VERSION}" "${VELOUTA_CHANGEMENTS}")
# The Standalone's manual page, dated and numbered by the release.
configure_file (resources/velouta.1.in "${VELOUTA_PAQUET_DOSSIER}/velouta.1" @ONLY)

# Debian keeps its changelogs and manual pages compressed, without a timestamp in the gzip header
# (the same sources give the same package).
set (VELOUTA_COMPRESSES)
foreach (paire "changelog;${VELOUTA_PAQUET_DOSSIER}/changelog"
               "velouta.1;${VELOUTA_PAQUET_DOSSIER}/velouta.1"
               "velouta-render.1;${CMAKE_BINARY_DIR}/tools/velouta-render.1")
    list (GET paire 0 nom)
    list (GET paire 1 source)
    set (gz "${VELOUTA_PAQUET_DOSSIER}/${nom}.gz")
    add_custom_command (OUTPUT "${gz}"
        COMMAND gzip -9 -n -c "${source}" > "${gz}"
        DEPENDS "${source}"
        VERBATIM)
    list (APPEND VELOUTA_COMPRESSES "${gz}")
endforeach ()
add_custom_target (velouta_documents ALL DEPENDS ${VELOUTA_COMPRESSES})
add_dependencies (velouta_documents velouta-render-manuel)

# Everything a user installs, for the main job and the package to build by one name.
add_custom_target (velouta_livrables)
add_dependencies (velouta_livrables
    Velouta_VST3 Velouta_LV2 Velouta_Standalone velouta-render velouta_documents velouta-vst3-presets)

# The bundles are folders the framework fills; their modules keep the build's permissions.
foreach (format LV2 VST3)
    get_target_property (bundle Velouta_${format} JUCE_PLUGIN_ARTEFACT_FILE)
    string (TOLOWER "${format}" dossier)
    install (DIRECTORY "${bundle}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/${dossier}"
        USE_SOURCE_PERMISSIONS)
endforeach ()

# The VST3's factory presets where hosts look for those a package installs (the folder under the
# home is the user's own presets).
cmake_path (GET VELOUTA_PRESETS_VST3 PARENT_PATH VELOUTA_PRESETS_FABRICANT)
install (DIRECTORY "${VELOUTA_PRESETS_FABRICANT}" DESTINATION "${CMAKE_INSTALL_DATADIR}/vst3/presets")

install (TARGETS velouta-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The Standalone under the name a user types, the product's own.
install (PROGRAMS "$<TARGET_FILE:Velouta_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
    RENAME ${VELOUTA_PAQUET})

# install --strip (which the package asks for) strips what install (TARGETS) installs; the
# bundles' modules and the renamed Standalone are copied as files, and are stripped here alike.
install (CODE "set (velouta_strip [[${CMAKE_STRIP}]])")
install (CODE [[
    if (CMAKE_INSTALL_DO_STRIP)
        set (racine "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        file (GLOB_RECURSE modules "${racine}/lib*/lv2/Velouta.lv2/*.so" "${racine}/lib*/vst3/Velouta.vst3/*.so")
        foreach (fichier IN LISTS modules ITEMS "${racine}/bin/velouta")
            execute_process (COMMAND "${velouta_strip}" --strip-unneeded --remove-section=.comment
                --remove-section=.note "${fichier}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach ()
    endif ()
]])

install (FILES "${VELOUTA_PAQUET_DOSSIER}/velouta.1.gz" "${VELOUTA_PAQUET_DOSSIER}/velouta-render.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install (FILES resources/bureau/velouta.desktop
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
# The icon in the hicolor theme: drawn as SVG, and as pictures of the sizes menus ask for most.
install (FILES resources/bureau/velouta.svg
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
file (GLOB VELOUTA_ICONES RELATIVE "${CMAKE_SOURCE_DIR}" resources/bureau/velouta-*.png)
foreach (icone IN LISTS VELOUTA_ICONES)
    string (REGEX MATCH "[0-9]+" taille "${icone}")
    install (FILES "${icone}" RENAME velouta.png
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${taille}x${taille}/apps")
endforeach ()
install (FILES resources/voix-demo.wav DESTINATION "${CMAKE_INSTALL_DATADIR}/${VELOUTA_PAQUET}")

install (FILES README.md CHANGELOG.md resources/copyright
    "${VELOUTA_PAQUET_DOSSIER}/changelog.gz"
    DESTINATION "${VELOUTA_DOC}")
install (FILES resources/pipewire/velouta-micro.conf DESTINATION "${VELOUTA_DOC}/exemples")

# The Debian package. Its dependencies are those of the libraries the programs and bundles link
# (dpkg-shlibdeps) and those the framework opens at run time, nothing the tests use.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME ${VELOUTA_PAQUET})
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_VENDOR "Talvero")
set (CPACK_PACKAGE_CONTACT "${VELOUTA_MAINTENEUR}")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "de-esser for voice (LV2, VST3, Standalone)")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework opens the X libraries when a window opens, and JACK's when the Standalone is
# pointed at it (dlopen, which dpkg-shlibdeps cannot see): the window needs the first, the
# Standalone's JACK device the second. The windows' text is drawn in DejaVu where it is installed.
set (CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2")
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set (CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire-jack | jackd2")
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://talvero.example")
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# CPack puts the summary first and indents every line; an empty line separates paragraphs.
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Velouta calms the sibilant “s” of a voice without dulling the rest. It
compares the power of the treble band above a chosen frequency with the power
of the whole voice, and lowers the band alone (Split) or the whole voice
(Wide) during each sibilant, with a 1.5 ms look-ahead reported to the host.

This package holds the LV2 and VST3 plug-ins, the Standalone application
(velouta) and the command-line renderer (velouta-render). Its interface is
in French.")
include (CPack)
