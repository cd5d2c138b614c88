// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The daemon's event loop: inet_init once, then inet_start_loop on a thread of its own, which
 * runs every timer and socket callback from then on.
 *
 * inet_start_loop never returns, so the daemon ends by ending the process, with exit: the
 * library removes its wake-up socket "/tmp/inet_triger_<pid>" then, also when a stop signal
 * ends the daemon. The stop signals are blocked in every thread and read from a signalfd that
 * the loop itself watches, so they are handled on the loop thread like any other event.
 */
#include "camd.h"

#include "line_log.h"

#include <cambase/inet.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

static void flush_log(void)
{
	line_log_flush(1000);
}

static void *run_loop(void *unused)
{
	(void)unused;
	inet_start_loop();
	return NULL;
}

/* Socket callback of the signalfd: a stop signal ends the daemon (atexit tidies up). */
static void on_stop_signal(int fd)
{
	struct signalfd_siginfo info;

	if (read(fd, &info, sizeof(info)) != (ssize_t)sizeof(info))
		return;
	line_log("camd: %s, exiting", strsignal((int)info.ssi_signo));
	exit(128 + (int)info.ssi_signo);
}

int camd_loop_start(void)
{
	static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
	sigset_t stop;
	pthread_t tid;
	size_t i;
	int fd;

	/* Blocked before any thread exists, so every thread inherits the mask. */
	sigemptyset(&stop);
	for (i = 0; i < sizeof(stop_signals) / sizeof(stop_signals[0]); i++)
		sigaddset(&stop, stop_signals[i]);
	if (pthread_sigmask(SIG_BLOCK, &stop, NULL) != 0)
		return -1;
	if (line_log_start(STDOUT_FILENO, 16384, "camd") != 0)
		return -1;
	atexit(flush_log);

	if (inet_init() != 0)
		return -1;

	fd = signalfd(-1, &stop, SFD_CLOEXEC);
	if (fd < 0 || inet_add_socket(fd, on_stop_signal, NULL, NULL) < 0) {
		perror("camd: signalfd");
		return -1;
	}
	if (pthread_create(&tid, NULL, run_loop, NULL) != 0)
		return -1;
	pthread_detach(tid);
	return 0;
}
