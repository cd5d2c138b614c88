// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The lock every clock change of the process takes.
#include <cambase/systime.h>

pthread_mutex_t date_mutex = PTHREAD_MUTEX_INITIALIZER;
