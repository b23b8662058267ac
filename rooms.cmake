# The rooms as targets, and the compiler settings they are built with:
# included by the top-level build and by the fuzzers' own project (fuzz/),
# so that both build the same targets with the same include directories,
# links and warnings. Each room's include directory is the only way in, so
# that a file sees only the headers of the rooms its target depends on.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -Werror)
# The rooms' own code also never hides a name by another (a local called n
# would hide the store's n): not asked of the tests, whose GoogleTest
# macros do.
set(vokar_room_warnings -Wshadow)

add_library(vokar_codes INTERFACE)
target_include_directories(vokar_codes INTERFACE ${codes_include})
# The operators' messages (language.h) are looked up in the catalogues where
# the package installs them (VOKAR_LOCALEDIR names another place at run time).
include(GNUInstallDirs)
target_compile_definitions(vokar_codes INTERFACE VOKAR_INSTALLED_LOCALEDIR="${CMAKE_INSTALL_FULL_LOCALEDIR}")

# The PC model shared by the backends. The printer's default is CUPS
# (Debian: libcups2-dev, for the headers): libcups is loaded when a report
# first goes to CUPS, not linked.
find_package(Cups REQUIRED)
find_package(Threads REQUIRED)
add_library(pc_model STATIC ${pc_model_sources})
target_include_directories(pc_model PUBLIC ${pc_model_include} PRIVATE ${pc_seam_include} ${CUPS_INCLUDE_DIRS})
target_link_libraries(pc_model PUBLIC vokar_codes ${CMAKE_DL_LIBS} Threads::Threads)
# The model's seam with the backends, for the backends alone: they link it
# privately, so that nothing standing on a backend sees it.
add_library(pc_seam INTERFACE)
target_include_directories(pc_seam INTERFACE ${pc_seam_include})

# The terminal library, over terminfo (Debian: libncurses-dev).
find_library(NCURSESW_LIBRARY ncursesw REQUIRED)
find_library(TINFO_LIBRARY NAMES tinfow tinfo)
add_library(vokar_term STATIC ${term_sources})
target_include_directories(vokar_term PUBLIC ${term_include})
target_link_libraries(vokar_term PUBLIC vokar_codes PRIVATE ${NCURSESW_LIBRARY})
if(TINFO_LIBRARY)
  target_link_libraries(vokar_term PRIVATE ${TINFO_LIBRARY})
endif()

# The in-memory PC, for tests.
add_library(pc_mem STATIC ${mem_backend_sources})
target_include_directories(pc_mem PUBLIC ${backends_include})
target_link_libraries(pc_mem PUBLIC pc_model PRIVATE pc_seam)

# The real terminal.
add_library(pc_term STATIC ${terminal_backend_sources})
target_include_directories(pc_term PUBLIC ${backends_include})
target_link_libraries(pc_term PUBLIC pc_model vokar_term PRIVATE pc_seam)

# Speech (Debian: libespeak-ng-dev, libasound2-dev, for the headers): both
# libraries are loaded with dlopen when speech is configured, not linked.
find_path(ESPEAK_INCLUDE espeak-ng/speak_lib.h REQUIRED)
find_path(ALSA_INCLUDE alsa/asoundlib.h REQUIRED)
add_library(vokar_audio STATIC ${audio_sources})
target_include_directories(vokar_audio PUBLIC ${audio_include} PRIVATE ${ESPEAK_INCLUDE} ${ALSA_INCLUDE})
target_link_libraries(vokar_audio PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)

# The screen library and the application stand on the PC model; the
# backend is chosen when a program is linked.
add_library(vokar_tty STATIC ${tty_sources})
target_include_directories(vokar_tty PUBLIC ${tty_include})
target_link_libraries(vokar_tty PUBLIC pc_model)

# The record as values; digests and signatures through libsodium (Debian:
# libsodium-dev); SHA-256 for the commands that hash much through OpenSSL's
# libcrypto (Debian: libssl-dev, for the headers), loaded by those commands
# with dlopen: linking it would cost every start about a millisecond.
find_library(SODIUM_LIBRARY sodium REQUIRED)
find_path(SODIUM_INCLUDE sodium.h REQUIRED)
find_path(OPENSSL_EVP_INCLUDE openssl/evp.h REQUIRED)
add_library(vokar_record STATIC ${record_sources})
target_include_directories(vokar_record PUBLIC ${record_include} PRIVATE ${SODIUM_INCLUDE} ${OPENSSL_EVP_INCLUDE})
target_link_libraries(vokar_record PUBLIC pc_model vokar_codes ${SODIUM_LIBRARY} ${CMAKE_DL_LIBS})

add_library(vokar_app STATIC ${app_sources})
target_include_directories(vokar_app PUBLIC ${app_include})
target_link_libraries(vokar_app PUBLIC vokar_record vokar_tty pc_model vokar_audio)

# The command line's side of the same executable: the record and the file
# layer, never the application.
add_library(vokar_cli STATIC ${cli_sources})
target_include_directories(vokar_cli PUBLIC ${cli_include})
target_link_libraries(vokar_cli PUBLIC vokar_record pc_model)

# The protocol, over the record's values. cairo and pango (Debian:
# libcairo2-dev, libpango1.0-dev, for the headers) are loaded when a PDF is
# made, not linked.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PANGOCAIRO REQUIRED pangocairo)
add_library(vokar_protocol STATIC ${protocol_sources})
target_include_directories(vokar_protocol PUBLIC ${protocol_include} PRIVATE ${PANGOCAIRO_INCLUDE_DIRS})
target_link_libraries(vokar_protocol PUBLIC vokar_record vokar_codes ${CMAKE_DL_LIBS})
target_link_libraries(vokar_cli PUBLIC vokar_protocol)
target_compile_definitions(vokar_cli PRIVATE VOKAR_VERSION="${PROJECT_VERSION}")

foreach(room pc_model vokar_term pc_mem pc_term vokar_tty vokar_audio vokar_record vokar_app vokar_protocol vokar_cli)
  target_compile_options(${room} PRIVATE ${vokar_room_warnings})
endforeach()
