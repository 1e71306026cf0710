# What `cmake --install` puts where, and the files made for it at build time:
# the completion scripts, printed by the built velto itself, and the manual
# pages, written by velto-man from the same declarations. Both come from the
# programs, so they never drift from them. A cross build cannot run what it
# builds, so it installs the programs alone.
#
# Components: "client" is the velto package, "platform" velto-platform.
include(GNUInstallDirs)

install(TARGETS velto RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
if(TARGET velto-platform)
  install(TARGETS velto-platform RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT platform)
endif()

# README and licence notices: each package's copyright file names the code
# compiled into its program.
function(velto_install_docs component package readme)
  set(_text "")
  foreach(_part IN LISTS ARGN)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/${_part} _piece)
    string(APPEND _text "${_piece}")
  endforeach()
  set(_file ${CMAKE_BINARY_DIR}/packaging/${package}/copyright)
  file(WRITE ${_file} "${_text}")
  set(_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  install(FILES ${_file} DESTINATION ${_dir} COMPONENT ${component})
  install(FILES ${readme} DESTINATION ${_dir} COMPONENT ${component})
endfunction()

velto_install_docs(client velto ${PROJECT_SOURCE_DIR}/README.md
  copyright nlohmann-json.notice simdjson.notice expat.license)
if(TARGET velto-platform)
  velto_install_docs(platform velto-platform ${PROJECT_SOURCE_DIR}/platform/README.md
    copyright nlohmann-json.notice cpp-httplib.notice expat.license)
endif()

if(CMAKE_CROSSCOMPILING OR NOT TARGET velto-platform)
  return()
endif()

# Completion scripts, in each shell's folder for completions that packages
# install (bash-completion loads them on demand, zsh and fish search them).
set(_completions ${CMAKE_BINARY_DIR}/completions)
file(MAKE_DIRECTORY ${_completions})
set(_scripts "")
foreach(_entry "bash|velto|bash-completion/completions" "zsh|_velto|zsh/vendor-completions"
               "fish|velto.fish|fish/vendor_completions.d")
  string(REPLACE "|" ";" _entry "${_entry}")
  list(GET _entry 0 _shell)
  list(GET _entry 1 _name)
  list(GET _entry 2 _folder)
  add_custom_command(OUTPUT ${_completions}/${_name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:velto> -DSHELL=${_shell}
            -DOUT=${_completions}/${_name} -P ${PROJECT_SOURCE_DIR}/cmake/WriteCompletion.cmake
    DEPENDS velto ${PROJECT_SOURCE_DIR}/cmake/WriteCompletion.cmake
    COMMENT "Writing the ${_shell} completion script"
    VERBATIM)
  list(APPEND _scripts ${_completions}/${_name})
  install(FILES ${_completions}/${_name} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${_folder}
          COMPONENT client)
endforeach()
add_custom_target(velto_completions ALL DEPENDS ${_scripts})

# Manual pages. velto-man replaces the folder's pages as a whole, so the set
# of pages is known only after it ran; the stamp stands for all of them.
add_subdirectory(man)
set(_man ${CMAKE_BINARY_DIR}/man/man1)
add_custom_command(OUTPUT ${_man}.stamp
  COMMAND velto-man ${_man}
  COMMAND ${CMAKE_COMMAND} -E touch ${_man}.stamp
  DEPENDS velto-man
  COMMENT "Writing the manual pages"
  VERBATIM)
add_custom_target(velto_man_pages ALL DEPENDS ${_man}.stamp)
install(DIRECTORY ${_man}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client
        FILES_MATCHING PATTERN "velto*.1" PATTERN "velto-platform.1" EXCLUDE)
install(FILES ${_man}/velto.yaml.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT client)
install(FILES ${_man}/velto-platform.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT platform)
