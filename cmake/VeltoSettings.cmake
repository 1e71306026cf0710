# Interface targets carrying the project's compile settings. Every target links
# them privately, so settings stay in one place.
add_library(velto_settings INTERFACE)
target_compile_features(velto_settings INTERFACE cxx_std_23)
target_compile_options(velto_settings INTERFACE -Wall -Wextra -Wpedantic)
# Only targets that link velto_settings get it: the project's own code, never
# the libraries it uses.
if(VELTO_WERROR)
  target_compile_options(velto_settings INTERFACE -Werror)
endif()

if(VELTO_SANITIZE AND VELTO_TSAN)
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: choose VELTO_SANITIZE or VELTO_TSAN")
endif()

if(VELTO_SANITIZE)
  target_compile_options(velto_settings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(velto_settings INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer slows code down five to fifteen times; -O1 keeps the
# threaded suites quick enough to run on every change.
if(VELTO_TSAN)
  target_compile_options(velto_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer -O1)
  target_link_options(velto_settings INTERFACE -fsanitize=thread)
endif()

# velto_glob_sources(VAR): the .cpp files of the calling folder that belong to
# the system being built. Code that differs between Windows and the others
# lives in file pairs beside each other, x_win.cpp and x_posix.cpp, behind one
# header: a file whose name ends in "_win.cpp" is compiled only for Windows,
# one ending in "_posix.cpp" only for every other system, and all other files
# everywhere. The rule rests on the file name alone, so that adding a twin
# needs no CMake change and no #ifdef spreads through the product's code.
function(velto_glob_sources var)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    list(FILTER _srcs EXCLUDE REGEX "/[^/]*_posix\\.cpp$")
  else()
    list(FILTER _srcs EXCLUDE REGEX "/[^/]*_win\\.cpp$")
  endif()
  set(${var} ${_srcs} PARENT_SCOPE)
endfunction()

# velto_module(NAME DIR [DEPS ...]): one static library per source folder, its
# sources taken from the folder so that adding a file needs no CMake change.
function(velto_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  velto_glob_sources(_srcs)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE velto_settings ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
