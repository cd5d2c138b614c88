# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The documented install on a fresh build tree: configure, build only the library, install into
# a scratch prefix and, staged, into a DESTDIR with the prefix /usr; each must give exactly the
# library's tree. Then panstepctl is built too and a second install adds bin/panstepctl.
# Script arguments: SRC, WORK, GENERATOR, TOOLCHAIN, CFLAGS, CXXFLAGS, EXE_LDFLAGS, SHARED_LDFLAGS
# (the configuration's own, e.g. a sanitizer's).
file(REMOVE_RECURSE ${WORK})
set(build ${WORK}/build)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

set(args -S ${SRC} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=RelWithDebInfo
         -DCAMBASE_BUILD_TESTS=OFF -DCAMBASE_LIBC_CHECKS=OFF -DCAMBASE_BUILD_DRIVER=OFF
         "-DCMAKE_C_FLAGS=${CFLAGS}" "-DCMAKE_CXX_FLAGS=${CXXFLAGS}"
         "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LDFLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${SHARED_LDFLAGS}")
if(TOOLCHAIN)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run("configure" ${CMAKE_COMMAND} ${args})
run("building the library" ${CMAKE_COMMAND} --build ${build} --target cambase)

# The files under root, relative to it, one a line, sorted.
function(tree root out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(SORT files)
  list(JOIN files "\n" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB headers RELATIVE ${SRC}/lib/include ${SRC}/lib/include/cambase/*.h)
list(TRANSFORM headers PREPEND include/)
set(library ${headers} lib/cmake/cambase/cambaseConfig.cmake
    lib/cmake/cambase/cambaseConfigVersion.cmake lib/cmake/cambase/cambaseTargets.cmake
    lib/cmake/cambase/cambaseTargets-relwithdebinfo.cmake lib/libcambase.so
    lib/libcambase.so.1 lib/libcambase.so.1.0.0 lib/pkgconfig/cambase.pc)

function(expect_tree root what)
  set(want ${ARGN})
  list(SORT want)
  list(JOIN want "\n" want)
  tree(${root} got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${what}: installed\n${got}\ninstead of\n${want}")
  endif()
  message(STATUS "${what}: the expected files")
endfunction()

run("install into a prefix" ${CMAKE_COMMAND} --install ${build} --prefix ${WORK}/prefix)
expect_tree(${WORK}/prefix "library only, --prefix" ${library})
set(ENV{DESTDIR} ${WORK}/rootfs)
run("staged install" ${CMAKE_COMMAND} --install ${build} --prefix /usr)
unset(ENV{DESTDIR})
expect_tree(${WORK}/rootfs/usr "library only, DESTDIR with --prefix /usr" ${library})

run("building panstepctl" ${CMAKE_COMMAND} --build ${build} --target panstepctl)
file(REMOVE_RECURSE ${WORK}/prefix)
run("install with panstepctl" ${CMAKE_COMMAND} --install ${build} --prefix ${WORK}/prefix)
expect_tree(${WORK}/prefix "library and panstepctl" ${library} bin/panstepctl)
