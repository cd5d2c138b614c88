# SPDX-License-Identifier: GPL-2.0-only
# SPDX-FileCopyrightText: 2026 The cambase authors
# The motor logic's sources, read by the module's Kbuild and by CMake (driver/CMakeLists.txt:
# the host simulation), so that both build the same files.
PANSTEP_CORE_SOURCES := motor_model.c motor_engine.c motor_ramp.c motor_motion.c motor_ioctl.c \
	motor_module.c motor_node.c motor_event.c
# The speed and ramp arithmetic among them, which user space compiles as well (panstepctl,
# ptzd): GPL-2.0-only OR MIT, taken under MIT there.
PANSTEP_CORE_USER_SOURCES := motor_model.c motor_ramp.c
