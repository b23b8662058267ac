# The program's sources and include directories, listed once, file by file:
# included by rooms.cmake, which makes each room a target, for the top-level
# build and for the fuzzers' own project (fuzz/). A new source file goes
# into its room's list here; vokar_all_built() refuses a configuration
# that would leave one out.
set(vokar_root ${CMAKE_CURRENT_LIST_DIR})

# The code page 866 and the PC keyboard's scan codes: the vocabulary that
# the PC model and the terminal library share. Headers only.
set(codes_include ${vokar_root}/platform/codes)

# The PC model: video memory and the BIOS services, the console, text files,
# the printer. Its seam with the backends, what a backend supplies it
# (backend.h) and what it offers a backend (model.h), is in a folder of its
# own that only the model and the backends see.
set(pc_model_include ${vokar_root}/platform/pc)
set(pc_seam_include ${vokar_root}/platform/pc/for_backends)
set(pc_model_sources pc.cpp dosfile.cpp file_identity.cpp printer.cpp printer_cups.cpp)
list(TRANSFORM pc_model_sources PREPEND ${vokar_root}/platform/pc/)

# The terminal library: terminfo, the key decoder, the renderer and the
# terminal session; it knows nothing of the PC model.
set(term_include ${vokar_root}/platform/term)
set(term_sources term_caps.cpp term_erase.cpp term_keys.cpp term_motion.cpp term_notice.cpp term_render.cpp
                 term_session.cpp term_terminfo.cpp)
list(TRANSFORM term_sources PREPEND ${vokar_root}/platform/term/)

# The backends, the only code that knows both the PC model and a device:
# the real terminal, and the in-memory PC of the tests.
set(backends_include ${vokar_root}/platform/backends)
set(terminal_backend_sources terminal.cpp terminal_frame.cpp)
list(TRANSFORM terminal_backend_sources PREPEND ${vokar_root}/platform/backends/)
set(mem_backend_sources ${vokar_root}/platform/backends/mem.cpp)

# Speech for the booth: espeak-ng and ALSA, both loaded with dlopen when
# speech is configured; it knows nothing of the PC model.
set(audio_include ${vokar_root}/platform/audio)
set(audio_sources ${vokar_root}/platform/audio/speech.cpp)

# The screen library, one routine per file.
set(tty_include ${vokar_root}/tty)
set(tty_sources pg_atribut.cpp pg_cell.cpp pg_char.cpp pg_chislo.cpp pg_int.cpp pg_kvdrta.cpp pg_kvdrtc.cpp
                pg_nastr.cpp pg_page.cpp pg_poscur.cpp pg_ramka2.cpp pg_simvl.cpp pg_string.cpp)
list(TRANSFORM tty_sources PREPEND ${vokar_root}/tty/)

# The election's record as values, shared by the ballot application and the
# command line: the ballot, the count file composed and parsed, the report,
# the log's chain over its bytes, digests, the fingerprint, keys. Routines
# over values, with no state of their own; it knows neither of the two.
set(record_include ${vokar_root}/record)
set(record_sources count_file.cpp digests.cpp election.cpp log_chain.cpp report.cpp save_trail.cpp)
list(TRANSFORM record_sources PREPEND ${vokar_root}/record/)

# The ballot application, without the executable's entry.
set(app_include ${vokar_root}/vokar)
set(app_sources booth_and_lock.cpp count.cpp event_log.cpp events.cpp fresh_program.cpp journal.cpp
                log_check.cpp machine_key.cpp main_menu.cpp menu.cpp notes.cpp otchet.cpp settings.cpp
                speech_words.cpp store.cpp trial.cpp vvod.cpp)
list(TRANSFORM app_sources PREPEND ${vokar_root}/vokar/)

# The executable's entry, above the ballot application and the command line.
set(main_sources ${vokar_root}/main/main.cpp)

# The fuzzers, fuzz/fuzz_NAME.cpp, built by fuzz/ and run by fuzz/fuzzers.cmake.
set(fuzzer_names keys dat field)

# Fails the configuration when a .cpp file of one of the folders given is a
# source of no target of the CMakeLists.txt that calls it: a file forgotten
# in a list would be left out of the build unseen.
function(vokar_all_built)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(built)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND built ${path})
    endforeach()
  endforeach()
  foreach(folder ${ARGN})
    file(GLOB present ${folder}/*.cpp)
    foreach(file ${present})
      if(NOT file IN_LIST built)
        message(FATAL_ERROR "${file} is built by no target: add it to its list of sources")
      endif()
    endforeach()
  endforeach()
endfunction()

# The commission's protocol of an election: the outcome by the assembly's
# rule, the protocol as text and as a PDF (cairo and pango, loaded when a
# PDF is made). Values in, a document out; it reads no file.
set(protocol_include ${vokar_root}/protocol)
set(protocol_sources outcome.cpp protocol_pdf.cpp protocol_text.cpp protocol_words.cpp)
list(TRANSFORM protocol_sources PREPEND ${vokar_root}/protocol/)

# The command line's side of the program (results, verify, protocol, --new-key), in
# the same executable: it reads what the ballot application writes, through
# the record and the file layer, and knows nothing of the application.
set(cli_include ${vokar_root}/cli)
set(cli_sources cli.cpp counts.cpp evidence.cpp expect.cpp inert.cpp key_list.cpp machine_facts.cpp new_key.cpp options.cpp
                output.cpp protocol_command.cpp results.cpp signatures_ahead.cpp verify.cpp)
list(TRANSFORM cli_sources PREPEND ${vokar_root}/cli/)
