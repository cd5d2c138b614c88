/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Internal seam of the command runner: where tolu_system gets its child process from.
#ifndef CAMBASE_FOUNDATION_COMMAND_INTERNAL_H
#define CAMBASE_FOUNDATION_COMMAND_INTERNAL_H

#include <sys/types.h>

namespace cambase
{

// Called instead of fork(); nullptr restores fork().
using fork_fn = pid_t (*)();
void set_command_fork(fork_fn fn);

} // namespace cambase

#endif
