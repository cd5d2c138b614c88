# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# cambase_sources_mk(OUT FILE NAME): the file names of the make variable NAME (a line
# "NAME := ...", continued with \) in the make fragment FILE, with FILE's directory in front:
# the one source list that a component's Make or Kbuild build and its CMake build share.
# CMake configures again when FILE changes.
function(cambase_sources_mk out file name)
  get_filename_component(file "${file}" ABSOLUTE)
  file(READ "${file}" text)
  string(REGEX REPLACE "\\\\\n" " " text "${text}")
  if(NOT text MATCHES "(^|\n)${name} *:?= *([^\n]*)")
    message(FATAL_ERROR "${file}: no line ${name} := ...")
  endif()
  separate_arguments(names UNIX_COMMAND "${CMAKE_MATCH_2}")
  get_filename_component(dir "${file}" DIRECTORY)
  list(TRANSFORM names PREPEND "${dir}/")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  set(${out} ${names} PARENT_SCOPE)
endfunction()
