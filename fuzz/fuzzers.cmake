# Included by the top-level CMakeLists.txt: builds the fuzzers with clang++
# when it is found (the program itself may be built with g++), and runs each
# for a few seconds over its seed corpus as a test.
option(VOKAR_FUZZ "Build the libFuzzer fuzzers when clang++ is found" ON)
find_program(VOKAR_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)

# clang++ alone is not enough: libFuzzer and the sanitizers' runtimes come
# with compiler-rt (libclang-rt-dev on Debian).
if(VOKAR_FUZZ AND VOKAR_CLANGXX AND NOT DEFINED VOKAR_CLANG_FUZZES)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/fuzz-probe)
  file(WRITE ${probe}.cpp
       "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(COMMAND ${VOKAR_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}.cpp -o ${probe}
                  RESULT_VARIABLE probe_failed OUTPUT_QUIET ERROR_QUIET)
  if(probe_failed)
    set(VOKAR_CLANG_FUZZES OFF CACHE INTERNAL "")
  else()
    set(VOKAR_CLANG_FUZZES ON CACHE INTERNAL "")
  endif()
endif()

if(VOKAR_FUZZ AND VOKAR_CLANGXX AND VOKAR_CLANG_FUZZES)
  include(ExternalProject)
  set(fuzz_build ${CMAKE_BINARY_DIR}/fuzz)
  ExternalProject_Add(fuzzers
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${fuzz_build}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${VOKAR_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    INSTALL_COMMAND ""
    # The sources live outside the sub-build: let its own make decide.
    BUILD_ALWAYS ON)
  if(BUILD_TESTING)
    foreach(name ${fuzzer_names})
      add_test(NAME fuzz_${name}
               COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh ${fuzz_build}/fuzz_${name}
                       ${CMAKE_SOURCE_DIR}/tests/fuzz-corpus/${name} 5
               WORKING_DIRECTORY ${fuzz_build})
      set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 120)
    endforeach()
  endif()
elseif(VOKAR_FUZZ AND VOKAR_CLANGXX)
  message(STATUS "${VOKAR_CLANGXX} cannot build libFuzzer targets: the fuzzers are not built")
elseif(VOKAR_FUZZ)
  message(STATUS "clang++ not found: the fuzzers are not built")
endif()
