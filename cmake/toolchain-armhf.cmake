# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Cross build for the device: ARMv7-A, VFPv3-D16, hard float, Thumb-2.
# Debian's cross compiler searches its own paths; no sysroot is set on purpose.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(arch_flags "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_C_FLAGS_INIT "${arch_flags}")
set(CMAKE_CXX_FLAGS_INIT "${arch_flags}")
# binfmt_misc is not relied on: the emulator is named explicitly.
find_program(CAMBASE_QEMU_ARM NAMES qemu-arm-static qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CAMBASE_QEMU_ARM};-L;/usr/arm-linux-gnueabihf")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# CAMBASE_KERNEL_HEADERS: a kernel's user-space API headers (the device's 4.19 ones) searched
# before the cross compiler's own, as the device's toolchain sees them.
if(CAMBASE_KERNEL_HEADERS)
  string(APPEND CMAKE_C_FLAGS_INIT " -isystem ${CAMBASE_KERNEL_HEADERS}")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -isystem ${CAMBASE_KERNEL_HEADERS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAMBASE_KERNEL_HEADERS)
