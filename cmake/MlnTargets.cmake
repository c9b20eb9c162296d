include(MlnLayering)

# Helpers that give every library the same shape: one static library per
# folder, named mln_<name> and aliased mln::<name>, with its tests in tests/.

add_library(mln_warnings INTERFACE)
add_library(mln::warnings ALIAS mln_warnings)
target_compile_options(mln_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -ffp-contract=off)

add_library(mln_sanitizers INTERFACE)
add_library(mln::sanitizers ALIAS mln_sanitizers)
if(MLN_SANITIZE STREQUAL "address" OR MLN_SANITIZE STREQUAL "ON")
  target_compile_options(mln_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(mln_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(MLN_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer in every library; only the fuzz targets link its main.
  target_compile_options(mln_sanitizers INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(mln_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(MLN_SANITIZE STREQUAL "thread")
  target_compile_options(mln_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(mln_sanitizers INTERFACE -fsanitize=thread)
elseif(MLN_SANITIZE AND NOT MLN_SANITIZE STREQUAL "OFF")
  message(FATAL_ERROR "MLN_SANITIZE must be address, thread, fuzzer or empty, not '${MLN_SANITIZE}'")
endif()

# Sanitized code runs several times slower, ThreadSanitizer's most: tests that
# wait for something (test::eventually, the whole-program checks, their CTest
# timeouts) stretch their limits by this factor.
if(MLN_SANITIZE STREQUAL "thread")
  set(MLN_TEST_TIME_SCALE 10)
elseif(MLN_SANITIZE AND NOT MLN_SANITIZE STREQUAL "OFF")
  set(MLN_TEST_TIME_SCALE 3)
else()
  set(MLN_TEST_TIME_SCALE 1)
endif()

# Tests, test helpers and benchmarks keep line tables only: full debug info
# doubles the compile time of a test file (GoogleTest's and GoogleMock's
# templates), and file:line is what a failure or a sanitizer report needs.
add_library(mln_test_debug_info INTERFACE)
add_library(mln::test_debug_info ALIAS mln_test_debug_info)
target_compile_options(mln_test_debug_info INTERFACE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)

# mln_add_subdirectories(<root>): adds each immediate child folder of <root>
# that has a CMakeLists.txt.
function(mln_add_subdirectories root)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${root}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# mln_library(<name> [NAMESPACE <ns>] SOURCES ... [PUBLIC ...] [PRIVATE ...])
#   Defines mln_<name> (alias mln::<name>) from the listed sources, with the
#   repository root on the include path.
function(mln_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(mln_${name} STATIC ${ARG_SOURCES})
  add_library(mln::${name} ALIAS mln_${name})
  target_include_directories(mln_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(mln_${name}
    PUBLIC ${ARG_PUBLIC}
    PRIVATE ${ARG_PRIVATE} mln::warnings mln::sanitizers)
  # Sanitizer flags must reach the final link of whatever uses the library.
  target_link_libraries(mln_${name} INTERFACE mln::sanitizers)
  mln_layer(mln_${name})
endfunction()

# mln_tests(<name> [THREADS] SOURCES ... [LIBS ...] [PROPERTIES ...])
#   One gtest executable <name>_tests, cases discovered at test time.
#   THREADS labels its cases "threads": the suite starts threads, itself or
#   through the code it tests, and scripts/test-sanitizers thread runs it.
function(mln_tests name)
  if(NOT MLN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(ARG_THREADS)
    list(APPEND ARG_PROPERTIES LABELS threads)
  endif()
  add_executable(${name}_tests ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE
    ${ARG_LIBS} mln::test_support GTest::gmock GTest::gtest_main
    mln::warnings mln::sanitizers mln::test_debug_info)
  mln_layer(${name}_tests)
  # Listing the cases of a sanitizer build on a busy machine takes longer
  # than the default 5 s.
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "MLN_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${ARG_PROPERTIES})
endfunction()

# mln_test_costs(<name> <seconds> [<name> <seconds>]...)
#   Starts the named gtest cases of this folder first. A fresh clone has no
#   timings from an earlier run, so CTest would start the long cases in
#   declaration order, often last, and the whole run would wait for them.
#   Call after mln_tests: the cases exist once its discovery has run. For
#   tests made with add_test, set the COST property directly.
function(mln_test_costs)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/test_costs.cmake)
  set(text "")
  while(ARGN)
    list(POP_FRONT ARGN test cost)
    string(APPEND text "set_tests_properties([=[${test}]=] PROPERTIES COST ${cost})\n")
  endwhile()
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# mln_memory_heavy_tests(<name>...)
#   The named tests of this folder (add_test's, or gtest cases of mln_tests)
#   take gigabytes: a real model or a long song, several times more under
#   the sanitizers (the separation model's case 8.7 GB under TSan). They
#   share the lock "mln_memory", so CTest never runs two of them together,
#   whatever -j says; side by side they filled a 24 GB machine. Call after
#   mln_tests and after add_test.
function(mln_memory_heavy_tests)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/memory_heavy_tests.cmake)
  set(text "")
  foreach(test IN LISTS ARGN)
    if(TEST ${test})
      set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK mln_memory)
    else()
      # A discovered case exists only once its discovery has run.
      string(APPEND text "set_tests_properties([=[${test}]=] PROPERTIES RESOURCE_LOCK mln_memory)\n")
    endif()
  endforeach()
  if(text)
    file(WRITE ${file} "${text}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# mln_embed_file(<out-var> <symbol> <file>)
#   Compiles <file> into the program as the bytes between <symbol> and
#   <symbol>_end (declare them extern "C" const std::uint8_t[]), and appends
#   the generated source to <out-var>.
function(mln_embed_file out symbol file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "mln_embed_file: ${file} is missing (run scripts/setup)")
  endif()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.c)
  set(q "\\\"")
  file(WRITE ${src}.in
    "__asm__(\".section .rodata\\n.global ${symbol}\\n.global ${symbol}_end\\n.balign 16\\n${symbol}:\\n.incbin ${q}${file}${q}\\n${symbol}_end:\\n.byte 0\\n.previous\\n\");\n")
  configure_file(${src}.in ${src} COPYONLY)
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${file})
  set(${out} ${${out}} ${src} PARENT_SCOPE)
endfunction()
