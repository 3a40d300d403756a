# What `cmake --install` puts where (the usual folders of GNUInstallDirs):
#
#   libexec/volmark/        the programs, the window module, the language
#                           modules and Readme.txt: the program looks for these
#                           beside its own real file. The module is a private
#                           plug-in (no soname, nobody links it), so it stays
#                           out of the linker's folders and needs no ldconfig
#   bin/volmark             a relative link to libexec/volmark/volmark (the same
#                           for every other program installed with
#                           volmark_install_program)
#   share/applications/     the desktop entry
#   share/metainfo/         the AppStream description
#   share/icons/hicolor/    the icon, as SVG and as PNG from 16 to 256 pixels
#   share/man/man1/         the manual pages volmark(1) and volmark-script(1)
#   share/doc/volmark/      copyright and changelog
#   share/lintian/overrides/volmark  lintian's notes that do not apply, with reasons

set(VOLMARK_INSTALL_PROGRAMDIR "${CMAKE_INSTALL_LIBEXECDIR}/volmark" CACHE STRING
    "Folder (under the install prefix) for the programs and the files beside them")
set(VOLMARK_APP_ID "org.volmark.Volmark")

# Installs a program into the private folder and links it from the bin folder
# by a relative link, so that the installed tree can be moved as a whole.
function(volmark_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${VOLMARK_INSTALL_PROGRAMDIR})
  file(RELATIVE_PATH relative "/prefix/${CMAKE_INSTALL_BINDIR}"
       "/prefix/${VOLMARK_INSTALL_PROGRAMDIR}/${target}")
  set(link ${CMAKE_BINARY_DIR}/install-links/${target})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
  file(CREATE_LINK ${relative} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# The window program and what lies beside it.
if(TARGET volmark)
  volmark_install_program(volmark)
  # The window module, loaded by the program from beside its real file.
  if(TARGET volmark_window)
    install(TARGETS volmark_window LIBRARY DESTINATION ${VOLMARK_INSTALL_PROGRAMDIR})
  endif()
  install(FILES ${VOLMARK_LANGUAGE_MODULE_FILES} ${PROJECT_SOURCE_DIR}/src/app/Readme.txt
          DESTINATION ${VOLMARK_INSTALL_PROGRAMDIR})

  install(FILES ${PROJECT_SOURCE_DIR}/data/${VOLMARK_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The release named in the AppStream description is the project's version.
  configure_file(${PROJECT_SOURCE_DIR}/data/${VOLMARK_APP_ID}.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/data/${VOLMARK_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/data/${VOLMARK_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/${VOLMARK_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/data/icons/${size}/${VOLMARK_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# The script runner without a window, when it is built.
if(TARGET volmark-script)
  volmark_install_program(volmark-script)
endif()

if(NOT (TARGET volmark OR TARGET volmark-script))
  return()
endif()

# The manual page and the package's documents, compressed as Debian's policy
# asks (gzip -9n: no name, no time stamp, so the same bytes every build).
find_program(VOLMARK_GZIP gzip REQUIRED)
set(VOLMARK_COMPRESSED_DOCS "")
function(_volmark_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${VOLMARK_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}")
  set(VOLMARK_COMPRESSED_DOCS ${VOLMARK_COMPRESSED_DOCS} ${output} PARENT_SCOPE)
endfunction()

set(VOLMARK_PACKAGE_MAINTAINER "Volmark maintainers <volmark@example.net>" CACHE STRING
    "Maintainer of the package (changelog, Debian control): a name and an e-mail address")

set(docs ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${docs})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${docs}/changelog @ONLY)
_volmark_gzip(${PROJECT_SOURCE_DIR}/doc/volmark.1 ${docs}/volmark.1.gz)
_volmark_gzip(${PROJECT_SOURCE_DIR}/doc/volmark-script.1 ${docs}/volmark-script.1.gz)
_volmark_gzip(${docs}/changelog ${docs}/changelog.gz)
add_custom_target(volmark_docs ALL DEPENDS ${VOLMARK_COMPRESSED_DOCS})

install(FILES ${docs}/volmark.1.gz ${docs}/volmark-script.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian would note about the package and why it is so (each with its
# reason in the file).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME volmark)
