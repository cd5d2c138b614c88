# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Writes cambase.pc at install time, for the prefix the tree is being installed to (which
# `cmake --install --prefix` may change after configuring). Script arguments: TEMPLATE, OUT,
# PREFIX, LIBDIR, INCLUDEDIR (relative to the prefix or absolute), PROJECT_VERSION.
set(CAMBASE_PC_PREFIX "${PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${${kind}}")
    set(CAMBASE_PC_${kind} "${${kind}}")
  else()
    set(CAMBASE_PC_${kind} "\${prefix}/${${kind}}")
  endif()
endforeach()
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
