# Installs the build tree into a scratch prefix, then builds and runs a C99 consumer against it
# through pkg-config and through find_package(cambase).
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

function(run_consumer exe)
  execute_process(COMMAND ${EMULATOR} ${exe} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "consumer ok")
    message(FATAL_ERROR "${exe} failed (${rc}): ${out}${err}")
  endif()
endfunction()

file(GLOB_RECURSE pcfiles ${prefix}/*/cambase.pc)
list(GET pcfiles 0 pc)
get_filename_component(pcdir ${pc} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
set(ENV{PKG_CONFIG_LIBDIR} ${pcdir})
execute_process(COMMAND pkg-config --cflags --libs cambase OUTPUT_VARIABLE flags
                RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know cambase")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
# Sanitizer builds: the consumer carries the same instrumentation as the library.
separate_arguments(cflags UNIX_COMMAND "${CFLAGS}")
get_filename_component(libdir ${pcdir} DIRECTORY)
execute_process(COMMAND ${CC} ${cflags} -std=c99 -pedantic -Wall -Werror -I${WORK}/gen ${SRC}/consumer.c
                        ${flags} -Wl,-rpath,${libdir} -o ${WORK}/consumer-pc
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config consumer did not build:\n${err}")
endif()
run_consumer(${WORK}/consumer-pc)

set(args -S ${SRC} -B ${WORK}/cmake-build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
         -DGENERATED_DIR=${WORK}/gen -DCMAKE_BUILD_RPATH=${libdir} "-DCMAKE_C_FLAGS=${CFLAGS}")
if(TOOLCHAIN)
  # A cross toolchain may confine package searches to its sysroot (the uClibc kit's does):
  # the installed package is then named directly.
  file(GLOB_RECURSE configs ${prefix}/*/cambaseConfig.cmake)
  list(GET configs 0 config)
  get_filename_component(config_dir ${config} DIRECTORY)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dcambase_DIR=${config_dir})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "find_package consumer did not configure:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/cmake-build RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "find_package consumer did not build:\n${out}${err}")
endif()
run_consumer(${WORK}/cmake-build/consumer)
message(STATUS "consumer built and ran through pkg-config and find_package")
