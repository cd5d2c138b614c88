# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# panstepctl's sources, read by its Makefile and by CMake (CMakeLists.txt here and
# examples/ptzd's, which takes the planning, the parameters and the driver's log too).
# Parsing and running a command, without the device nodes (its unit tests link these and the
# planning):
PANSTEPCTL_CORE_SOURCES := command.c run.c usage.c
# The goto planning and the axis format:
PANSTEPCTL_PLAN_SOURCES := axis_format.c goto_plan.c
# The device nodes and the program:
PANSTEPCTL_MAIN_SOURCES := main.c node_events.c
# An axis's configuration from the module's parameters:
PANSTEPCTL_PARAMS_SOURCES := node_params.c
# The driver's log for its arithmetic (driver/core/sources.mk: PANSTEP_CORE_USER_SOURCES):
PANSTEPCTL_DRIVER_LOG_SOURCES := driver_log.c
