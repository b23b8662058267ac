# The program's sources and include directories, listed once: included by
# the top-level build and by the fuzzers' own project (fuzz/), which builds
# the same sources with clang++ and libFuzzer's coverage.
set(vokar_root ${CMAKE_CURRENT_LIST_DIR})

# The code page 866 and the PC keyboard's scan codes: the vocabulary that
# the PC model and the terminal library share. Headers only.
set(codes_include ${vokar_root}/platform/codes)

# The PC model: video memory and the BIOS services, the console, text files,
# the printer. Its seam with the backends, what a backend supplies it
# (backend.h) and what it offers a backend (model.h), is in a folder of its
# own that only the model, the backends and their tests see.
set(pc_model_include ${vokar_root}/platform/pc)
set(pc_seam_include ${vokar_root}/platform/pc/for_backends)
set(pc_model_sources ${vokar_root}/platform/pc/pc.cpp ${vokar_root}/platform/pc/dosfile.cpp
                     ${vokar_root}/platform/pc/printer.cpp ${vokar_root}/platform/pc/printer_cups.cpp
                     ${vokar_root}/platform/pc/file_identity.cpp)

# The terminal library: terminfo, the key decoder, the renderer and the
# terminal session; it knows nothing of the PC model.
set(term_include ${vokar_root}/platform/term)
file(GLOB term_sources CONFIGURE_DEPENDS ${vokar_root}/platform/term/*.cpp)

# The backends, the only code that knows both the PC model and a device:
# the real terminal, and the in-memory PC of the tests.
set(backends_include ${vokar_root}/platform/backends)
set(terminal_backend_sources ${vokar_root}/platform/backends/terminal.cpp
                             ${vokar_root}/platform/backends/terminal_frame.cpp)
set(mem_backend_sources ${vokar_root}/platform/backends/mem.cpp)

# The screen library, one routine per file.
set(tty_include ${vokar_root}/tty)
file(GLOB tty_sources CONFIGURE_DEPENDS ${vokar_root}/tty/*.cpp)

# The ballot application, without the executable's entry.
set(app_include ${vokar_root}/vokar)
file(GLOB app_sources CONFIGURE_DEPENDS ${vokar_root}/vokar/*.cpp)
list(REMOVE_ITEM app_sources ${vokar_root}/vokar/start.cpp)
set(app_entry ${vokar_root}/vokar/start.cpp)

# The command line's side of the program (results, verify), in the same
# executable: it reads what the ballot application writes, with its reader.
set(cli_include ${vokar_root}/cli)
file(GLOB cli_sources CONFIGURE_DEPENDS ${vokar_root}/cli/*.cpp)
