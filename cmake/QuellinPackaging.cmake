# Installation layout and the Debian package (cpack -G DEB, see scripts/package.sh).
# Programs go to bin/ and shared data to share/quellin/, the layout core/install_layout.h
# finds them in.

install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/quellin.desktop DESTINATION share/applications)
foreach(_size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/logo/quellin-${_size}.png
    DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME quellin.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/assets/logo/quellin.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/docs/user-guide.md
  ${CMAKE_SOURCE_DIR}/docs/exports.md
  ${CMAKE_SOURCE_DIR}/docs/evaluation.md
  ${CMAKE_SOURCE_DIR}/docs/tools.md
  ${CMAKE_SOURCE_DIR}/docs/parameters.md
  ${CMAKE_SOURCE_DIR}/docs/troubleshooting.md
  ${CMAKE_SOURCE_DIR}/docs/glossary.md
  ${CMAKE_SOURCE_DIR}/docs/parameter-file.md
  ${CMAKE_SOURCE_DIR}/docs/simulation.md
  ${CMAKE_SOURCE_DIR}/packaging/linux/copyright
  DESTINATION share/doc/quellin)
# The guide's pictures, beside the pages that show them
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/pictures DESTINATION share/doc/quellin FILES_MATCHING PATTERN "*.png")

set(CPACK_PACKAGE_NAME quellin)
set(CPACK_PACKAGE_VENDOR "Tamsk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Genetic evaluation and herd tools for pig nucleus herds")
set(CPACK_PACKAGE_CONTACT "Tamsk breeding support <breeding-support@example.com>")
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
# time: the fonts the font fallbacks and the PDF reports name, and the colour emoji of the
# console's severity marks. The solver finds OpenBLAS in the pthread variant's own folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libopenblas0-pthread, fonts-noto-cjk, fonts-dejavu-core, fonts-liberation, fonts-noto-color-emoji")
# Opening the report in the web browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium | www-browser")

include(CPack)
