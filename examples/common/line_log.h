// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
/*
 * A daemon's log lines, written to a descriptor by a thread of their own, so that the thread
 * that logs (the event loop) never waits for a reader: a pipe nobody reads, a terminal on
 * hold. Lines wait in a bounded buffer; a line that does not fit is dropped and counted, and
 * the count is said in a line of its own as soon as there is room again.
 */
#ifndef LINE_LOG_H
#define LINE_LOG_H

#include <stddef.h>

#define LINE_LOG_MAX 1024 /* one line, its newline included; longer ones are cut */

/*
 * Starts the writer on fd with a buffer of capacity bytes; name starts the drop notice.
 * 0, or -1 (then lines are written directly, as before the start).
 */
int line_log_start(int fd, size_t capacity, const char *name);
/* One line (the newline added). Never waits for the descriptor once the writer runs. */
void line_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* Waits up to timeout_ms for the buffered lines to be written (at exit). */
void line_log_flush(int timeout_ms);

#endif
