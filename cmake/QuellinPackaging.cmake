# Installation layout and the Debian package (cpack -G DEB, see scripts/package.sh).
# Programs go to bin/ and shared data to share/quellin/, the layout core/install_layout.h
# finds them in.

install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/quellin.desktop DESTINATION share/applications)
foreach(_size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/logo/quellin-${_size}.png
    DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME quellin.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/assets/logo/quellin.svg DESTINATION share/icons/hicolor/scalable/apps)
# The documents as installed, made in the build tree's share/doc/quellin at build time
# (the console's Info → User Guide opens the HTML guide there): the guide's pages as
# Markdown and HTML with their pictures, the package's own README (the source tree's
# README is about building), the Debian changelog from the release notes, and manual
# pages from each program's --help.
set(QUELLIN_DOC_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/share/doc/quellin)
set(_guide_pages user-guide exports evaluation tools parameters troubleshooting glossary
  parameter-file simulation genomic changes)
set(_doc_sources ${CMAKE_SOURCE_DIR}/packaging/linux/README.md)
foreach(_page ${_guide_pages})
  list(APPEND _doc_sources ${CMAKE_SOURCE_DIR}/docs/${_page}.md)
endforeach()
file(GLOB _pictures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/pictures/*.png)
set(_make_docs ${CMAKE_SOURCE_DIR}/packaging/linux/make_docs.py)
# Debian's Python, which has the python3-markdown package install-deps.sh installs.
find_program(QUELLIN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUELLIN_PYTHON3 NAMES python3 REQUIRED)
set(_doc_outputs)
foreach(_src ${_doc_sources})
  get_filename_component(_name ${_src} NAME_WE)
  list(APPEND _doc_outputs ${QUELLIN_DOC_OUTPUT_DIRECTORY}/${_name}.md ${QUELLIN_DOC_OUTPUT_DIRECTORY}/${_name}.html)
endforeach()
add_custom_command(OUTPUT ${_doc_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUELLIN_DOC_OUTPUT_DIRECTORY}/pictures
  COMMAND ${CMAKE_COMMAND} -E copy ${_doc_sources} ${QUELLIN_DOC_OUTPUT_DIRECTORY}
  COMMAND ${CMAKE_COMMAND} -E copy ${_pictures} ${QUELLIN_DOC_OUTPUT_DIRECTORY}/pictures
  COMMAND ${QUELLIN_PYTHON3} ${_make_docs} html ${QUELLIN_DOC_OUTPUT_DIRECTORY} ${_doc_sources}
  DEPENDS ${_doc_sources} ${_pictures} ${_make_docs}
  COMMENT "Guide as HTML" VERBATIM)
set(_changelog ${QUELLIN_DOC_OUTPUT_DIRECTORY}/changelog.Debian.gz)
set(QUELLIN_PACKAGE_CONTACT "Tamsk breeding support <breeding-support@example.com>")
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${QUELLIN_PYTHON3} ${_make_docs} changelog ${CMAKE_SOURCE_DIR}/docs/changes.md quellin 1
          ${QUELLIN_PACKAGE_CONTACT} ${_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/changes.md ${_make_docs} ${_doc_outputs}
  COMMENT "Debian changelog from the release notes" VERBATIM)
set(_man_pages)
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(HELP2MAN help2man REQUIRED)
  set(_man_dir ${CMAKE_BINARY_DIR}/share/man/man1)
  foreach(_entry "quellin|genetic evaluation and herd tools for pig nucleus herds (desktop program)"
                 "quellin-cli|run Quellin's evaluation tasks headless and manage its settings"
                 "wombat|mixed-model BLUP solver and REML estimation for Quellin")
    string(REPLACE "|" ";" _entry "${_entry}")
    list(GET _entry 0 _program)
    list(GET _entry 1 _what)
    add_custom_command(OUTPUT ${_man_dir}/${_program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_man_dir}
      COMMAND ${QUELLIN_PYTHON3} ${_make_docs} manpage ${CMAKE_SOURCE_DIR}/docs/changes.md
              $<TARGET_FILE:${_program}> ${_what} ${_man_dir}/${_program}.1.gz
      DEPENDS ${_program} ${CMAKE_SOURCE_DIR}/docs/changes.md ${_make_docs}
      COMMENT "Manual page of ${_program}" VERBATIM)
    list(APPEND _man_pages ${_man_dir}/${_program}.1.gz)
  endforeach()
  install(FILES ${_man_pages} DESTINATION share/man/man1)
endif()
add_custom_target(quellin_docs ALL DEPENDS ${_doc_outputs} ${_changelog} ${_man_pages})
install(DIRECTORY ${QUELLIN_DOC_OUTPUT_DIRECTORY}/ DESTINATION share/doc/quellin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright DESTINATION share/doc/quellin)
# Lintian overrides, each with its reason in the file.
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/lintian-overrides.in ${CMAKE_BINARY_DIR}/packaging/quellin @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quellin DESTINATION share/lintian/overrides)

set(CPACK_PACKAGE_NAME quellin)
set(CPACK_PACKAGE_VENDOR "Tamsk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Genetic evaluation and herd tools for pig nucleus herds")
set(CPACK_PACKAGE_CONTACT "${QUELLIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The synopsis is the summary above; CPack indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quellin runs the genetic evaluation of a pig breeding nucleus herd from one
console: validation of the exported files, pedigree processing with
inbreeding coefficients, data preparation, a mixed-model BLUP solver
(wombat), the selection index and an interactive selection report. It also
holds the herd management tools: boar usage, inbreeding and mating plans,
intact-male selection, AI-center scoring, carcass grading and a breeding
pyramid calculator. quellin-cli runs every evaluation task headless.")
# Shared libraries from what the programs link (dpkg-shlibdeps); the rest are read at run
# time: the fonts the font fallbacks and the PDF reports name. The solver finds OpenBLAS in
# the pthread variant's own folder. The CJK and colour emoji fonts are large and only
# recommended: the font fallbacks take any installed font with Hangul, and the console
# marks severity with its own discs where no font has the emoji.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libopenblas0-pthread, fonts-dejavu-core, fonts-liberation")
# Hangul and the severity marks; opening the report and the guide in the web browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-noto-color-emoji, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | www-browser")

include(CPack)
