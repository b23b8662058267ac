# Included by the top-level CMakeLists.txt: builds the fuzzers with clang++
# when it is found (the program itself may be built with g++), and runs each
# for a few seconds over its seed corpus as a test.
option(VOKAR_FUZZ "Build the libFuzzer fuzzers when clang++ is found" ON)
find_program(VOKAR_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)

if(VOKAR_FUZZ AND VOKAR_CLANGXX)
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
    foreach(name keys dat field)
      add_test(NAME fuzz_${name}
               COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run.sh ${fuzz_build}/fuzz_${name}
                       ${CMAKE_SOURCE_DIR}/tests/fuzz-corpus/${name} 5
               WORKING_DIRECTORY ${fuzz_build})
      set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 120)
    endforeach()
  endif()
elseif(VOKAR_FUZZ)
  message(STATUS "clang++ not found: the fuzzers are not built")
endif()
