# Warnings are errors everywhere in the project.
add_compile_options(-Wall -Wextra -Werror -Wformat=2 -Wundef)
# GCC's notes on ARM that passing some aggregates changed in GCC 7.1 concern linking with code
# built by older compilers, which none of the device's is: not shown.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
endif()
