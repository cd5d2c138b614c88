# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Helpers every subsystem directory uses to add itself to the library, its tests and fuzzers.

# cambase_sources(file...): compile these files into libcambase.
function(cambase_sources)
  target_sources(cambase_objs PRIVATE ${ARGN})
endfunction()

# cambase_exports(file): a list of exported symbol names, one a line, '#' starts a comment.
function(cambase_exports file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY CAMBASE_EXPORT_FILES "${abs}")
endfunction()

# cambase_test(NAME n SOURCES s... [LABELS l...] [LIBS lib...] [TIMEOUT sec] [NO_DISCOVER])
# A GoogleTest executable linked against the static twin of the library (so tests reach
# internal seams). Every test case runs in a process of its own under ctest, which suits the
# process-wide registries. Labels in use: tsan (also runs in the ThreadSanitizer suite),
# root (needs root and network namespaces; skips itself otherwise).
function(cambase_test)
  cmake_parse_arguments(T "NO_DISCOVER" "NAME;TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
  if(NOT CAMBASE_BUILD_TESTS OR CAMBASE_FUZZ)
    return()
  endif()
  if(CAMBASE_ONLY_LABEL AND NOT CAMBASE_ONLY_LABEL IN_LIST T_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE cambase_testlib GTest::gmock GTest::gtest_main
                        Threads::Threads ${T_LIBS})
  # (the repository's directories from this file's place: an example is a project of its own)
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH repo)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${repo}/lib
                                                ${repo}/tests/support)
  if(T_NO_DISCOVER)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  else()
    # NO_PRETTY_VALUES: a parameterised case is named by its name generator, not by the
    # printed parameter (which for a struct is a dump of its bytes).
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         TEST_LIST ${T_NAME}_CASES PROPERTIES TIMEOUT ${T_TIMEOUT})
    # The labels are set after discovery, from a file of our own: CMake 3.25 writes the
    # discovered cases' properties unquoted, so "LABELS root;tsan" would become the label
    # "root" and a property named "tsan".
    if(T_LABELS)
      set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
      file(WRITE ${labels_file}
           "foreach(case IN LISTS ${T_NAME}_CASES)\n"
           "  set_tests_properties(\"\${case}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
           "endforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
    endif()
  endif()
endfunction()

# cambase_libc_check(NAME n SOURCE file [LABELS l...]): a plain C check program (see
# lib/testing/libc_check/check.h) linked against the shared library, built in every configuration
# with CAMBASE_LIBC_CHECKS (the uClibc one too, where GoogleTest cannot link). Its test runs it
# through the bundle's runner (lib/testing/libc_check/run-libc-checks.sh), under the cross build's
# emulator where there is one.
function(cambase_libc_check)
  cmake_parse_arguments(C "" "NAME;SOURCE" "LABELS" ${ARGN})
  if(NOT CAMBASE_LIBC_CHECKS OR CAMBASE_FUZZ)
    return()
  endif()
  if(CAMBASE_ONLY_LABEL AND NOT CAMBASE_ONLY_LABEL IN_LIST C_LABELS)
    return()
  endif()
  add_executable(${C_NAME} ${C_SOURCE})
  target_link_libraries(${C_NAME} PRIVATE cambase Threads::Threads)
  target_include_directories(${C_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/lib)
  target_compile_definitions(${C_NAME} PRIVATE _GNU_SOURCE)
  set_target_properties(${C_NAME} PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF
                        RUNTIME_OUTPUT_DIRECTORY ${CAMBASE_LIBC_CHECK_DIR})
  add_dependencies(${C_NAME} libc_check_bundle)
  set_property(GLOBAL APPEND PROPERTY CAMBASE_LIBC_CHECK_PROGRAMS ${C_NAME})
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
  set(labels libc_check ${C_LABELS})
  add_test(NAME libc_check.${C_NAME}
           COMMAND sh ${CAMBASE_LIBC_CHECK_DIR}/run-libc-checks.sh ${C_NAME})
  set_tests_properties(libc_check.${C_NAME} PROPERTIES
    LABELS "${labels}" TIMEOUT 300
    ENVIRONMENT "CAMBASE_CHECK_RUNNER=${runner}")
endfunction()

# cambase_fuzzer(NAME n SOURCES s... CORPUS dir [LIBS lib...]): a libFuzzer target, built in the
# fuzz preset only, run by ctest for CAMBASE_FUZZ_SECONDS on a scratch copy of the seed corpus.
function(cambase_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT CAMBASE_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE cambase_testlib Threads::Threads ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/lib)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  get_filename_component(seeds "${F_CORPUS}" ABSOLUTE)
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus")
  add_test(NAME ${F_NAME}
           COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}> -DSEEDS=${seeds}
                   -DWORK=${work} -DSECONDS=${CAMBASE_FUZZ_SECONDS}
                   -P ${PROJECT_SOURCE_DIR}/cmake/run-fuzzer.cmake)
  math(EXPR limit "${CAMBASE_FUZZ_SECONDS} + 120")
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endfunction()
