/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Process-level services: two monotonic clocks, a shell command runner and page-cache
 * helpers for files.
 */
#ifndef CAMBASE_SYSUTIL_H
#define CAMBASE_SYSUTIL_H

#include <cambase/export.h>

#include <stdint.h>

CAMBASE_BEGIN_DECLS

/* Whole seconds since boot (the uptime of sysinfo). */
CAMBASE_API int get_sys_uptime(void);
/* Microseconds on CLOCK_MONOTONIC; never follows wall-clock changes. */
CAMBASE_API uint64_t tolu_get_us(void);

/*
 * Runs command with "/bin/sh -c" and waits for it. Returns 0 once the child has ended (its
 * exit status is not reported) and -1 when no process could be created. SIGINT and SIGQUIT
 * are ignored by the whole process while the command runs; descriptors above 2 are closed
 * in the child.
 */
CAMBASE_API int tolu_system(const char *command);

/* fdatasync of the descriptor: 0 or -1. */
CAMBASE_API int sync_file_cache(int fd);
/*
 * Drops [offset, offset + length) of the file from the page cache (after fdatasync when sync
 * is non-zero). A length of 0 or less, or a negative descriptor, does nothing and returns 0.
 */
CAMBASE_API int drop_file_cache_range(int fd, int32_t offset, int32_t length, int sync);
/* Drops the whole file from the page cache; -1 for a negative descriptor or failed fstat. */
CAMBASE_API int drop_file_cache(int fd, int sync);

CAMBASE_END_DECLS

#endif
