# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Installs the build tree into a scratch prefix, then builds and runs programs against it as a
# daemon developer does, once through pkg-config and once through find_package(cambase):
# - a C99 consumer that includes every installed header (-std=c99 -pedantic);
# - the example daemon examples/camd (when EXAMPLE names its directory), run with
#   --private-net so that its DNS section stays inside a private network namespace;
# - the pan/tilt daemon examples/ptzd beside it, built through find_package only (it needs the
#   driver's nodes to run: the VM guest runs it).
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()

# One header that includes every installed header.
file(GLOB headers RELATIVE ${prefix}/include ${prefix}/include/cambase/*.h)
set(text "")
foreach(h IN LISTS headers)
  string(APPEND text "#include <${h}>\n")
endforeach()
file(WRITE ${WORK}/gen/all_headers.h "${text}")

# Runs exe with the arguments after it; fails unless it exits with 0 and prints `expect`.
function(run_program expect exe)
  execute_process(COMMAND ${EMULATOR} ${exe} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "${expect}")
    message(FATAL_ERROR "${exe} failed (${rc}):\n${out}${err}")
  endif()
  string(JOIN " " line ${exe} ${ARGN})
  message(STATUS "${line}: ok")
endfunction()
set(consumer_ok "consumer ok")
set(camd_ok "camd: all [0-9]+ sections behaved as expected")

# ---- pkg-config ----
file(GLOB_RECURSE pcfiles ${prefix}/*/cambase.pc)
list(GET pcfiles 0 pc)
file(STRINGS ${pc} pc_prefix REGEX "^prefix=")
if(NOT pc_prefix STREQUAL "prefix=${prefix}")
  message(FATAL_ERROR "cambase.pc does not name the install prefix: ${pc_prefix}")
endif()
get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
set(ENV{PKG_CONFIG_LIBDIR} ${pcdir})
execute_process(COMMAND pkg-config --cflags --libs cambase OUTPUT_VARIABLE flags
                RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know cambase")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
# Sanitizer builds: the programs carry the same instrumentation as the library.
separate_arguments(cflags UNIX_COMMAND "${CFLAGS}")
get_filename_component(libdir ${pcdir} DIRECTORY)

function(build_with_pkg_config exe)
  execute_process(COMMAND ${CC} ${cflags} ${ARGN} ${flags} -Wl,-rpath,${libdir} -o ${exe}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${exe} did not build with pkg-config:\n${err}")
  endif()
endfunction()

build_with_pkg_config(${WORK}/consumer-pc -std=c99 -pedantic -Wall -Werror -I${WORK}/gen
                      ${SRC}/consumer.c)
run_program("${consumer_ok}" ${WORK}/consumer-pc)
if(EXAMPLE)
  # with the examples' shared log writer
  file(GLOB camd_sources ${EXAMPLE}/*.c ${EXAMPLE}/../common/*.c)
  build_with_pkg_config(${WORK}/camd-pc -std=gnu99 -Wall -Wextra -Werror -pthread
                        -I${EXAMPLE}/../common ${camd_sources})
  run_program("${camd_ok}" ${WORK}/camd-pc --private-net)
endif()

# ---- find_package(cambase) ----
function(build_with_cmake src bin)
  set(args -S ${src} -B ${bin} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
           -DGENERATED_DIR=${WORK}/gen -DCMAKE_BUILD_RPATH=${libdir}
           "-DCMAKE_C_FLAGS=${CFLAGS} -Werror")
  if(TOOLCHAIN)
    # A cross toolchain may confine package searches to its sysroot (the uClibc kit's does):
    # the installed package is then named directly.
    file(GLOB_RECURSE configs ${prefix}/*/cambaseConfig.cmake)
    list(GET configs 0 config)
    get_filename_component(config_dir ${config} DIRECTORY)
    list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dcambase_DIR=${config_dir})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc OUTPUT_QUIET
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${src} did not configure with find_package:\n${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${src} did not build with find_package:\n${out}${err}")
  endif()
endfunction()

build_with_cmake(${SRC} ${WORK}/consumer-cmake)
run_program("${consumer_ok}" ${WORK}/consumer-cmake/consumer)
if(EXAMPLE)
  build_with_cmake(${EXAMPLE} ${WORK}/camd-cmake)
  run_program("${camd_ok}" ${WORK}/camd-cmake/camd --private-net)
  get_filename_component(examples ${EXAMPLE} DIRECTORY)
  build_with_cmake(${examples}/ptzd ${WORK}/ptzd-cmake)
  message(STATUS "${WORK}/ptzd-cmake/ptzd: built")
endif()
