/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2027 The cambase authors */
/* The wake-up socket's path of a process as the registry names it, for the tests in C and C++. */
#ifndef CAMBASE_EVENTLOOP_WAKE_PATH_H
#define CAMBASE_EVENTLOOP_WAKE_PATH_H

#include <stddef.h>
#include <stdio.h>

/* 64 bytes hold any process's path. */
#define WAKE_PATH_SIZE 64

static inline void wake_path_of(char *buf, size_t size, int pid)
{
	snprintf(buf, size, "/tmp/inet_triger_%d", pid);
}

#endif
