# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Warnings are errors in the project's own builds. A packaged build (Buildroot's, a
# distribution's) turns that off with -DCAMBASE_WERROR=OFF: a newer compiler's new warning must
# not stop an image.
option(CAMBASE_WERROR "Warnings are errors" ON)
add_compile_options(-Wall -Wextra -Wformat=2 -Wundef)
if(CAMBASE_WERROR)
  add_compile_options(-Werror)
endif()
# GCC's notes on ARM that passing some aggregates changed in GCC 7.1 concern linking with code
# built by older compilers, which none of the device's is: not shown.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
endif()
