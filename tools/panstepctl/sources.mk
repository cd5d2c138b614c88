# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# panstepctl's sources, read by its Makefile and by CMake (CMakeLists.txt here).
# Parsing and running a command, without the device nodes (its unit tests link these):
PANSTEPCTL_CORE_SOURCES := command.c run.c axis_format.c usage.c goto_plan.c
# The device nodes and the program:
PANSTEPCTL_MAIN_SOURCES := main.c node_events.c node_params.c
# The driver's log for its arithmetic (driver/core/sources.mk: PANSTEP_CORE_USER_SOURCES):
PANSTEPCTL_DRIVER_LOG_SOURCES := driver_log.c
