# The version resource and the application manifest of the Windows programs,
# from the templates in packaging/windows. Their version is the project's,
# the one the programs print, so that Explorer's Properties, installers and
# `velto --version` agree. Every program of the project that the build makes
# gets them; the call waits until every folder has made its targets.
if(NOT WIN32)
  return()
endif()

enable_language(RC)

# velto_windows_resources(TARGET DESCRIPTION): compile TARGET's version
# resource, holding its manifest, into TARGET.
function(velto_windows_resources target description)
  set(VELTO_RC_NAME ${target})
  set(VELTO_RC_DESCRIPTION "${description}")
  set(_v ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} 0)
  list(JOIN _v "," VELTO_RC_VERSION_COMMAS)
  list(JOIN _v "." VELTO_RC_VERSION_DOTS)
  set(_dir ${CMAKE_BINARY_DIR}/windows-resources)
  set(VELTO_RC_MANIFEST ${_dir}/${target}.exe.manifest)
  set(_rc ${_dir}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.exe.manifest.in
                 ${VELTO_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
  # windres reads the manifest while compiling the resource.
  set_source_files_properties(${_rc} TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS ${VELTO_RC_MANIFEST})
endfunction()

function(_velto_windows_resources_for_programs)
  velto_windows_resources(velto "Publishes a project's documentation to VeltoDocs")
  if(TARGET velto-platform)
    velto_windows_resources(velto-platform "Local stand-in for the VeltoDocs platform")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _velto_windows_resources_for_programs)
