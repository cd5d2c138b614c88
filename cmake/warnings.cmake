# Warnings are errors in the project's own builds. A packaged build (Buildroot's, a
# distribution's) turns that off with -DCAMBASE_WERROR=OFF: a newer compiler's new warning must
# not stop an image.
option(CAMBASE_WERROR "Warnings are errors" ON)
add_compile_options(-Wall -Wextra -Wformat=2 -Wundef)
if(CAMBASE_WERROR)
  add_compile_options(-Werror)
endif()
