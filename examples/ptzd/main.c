// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * ptzd: an example pan/tilt daemon on libcambase's event loop and the panstep driver.
 *
 *   ptzd [--socket PATH] [--group GROUP] [--presets FILE]   the daemon
 *   ptzd [--socket PATH] send COMMAND...                    one command to it, its replies
 *
 * The socket is PTZD_DEFAULT_SOCKET unless --socket names another, with mode 0660 (group
 * GROUP with --group); one ptzd runs per socket. The daemon's main thread becomes the loop
 * thread: after the set-up every callback (the control socket, the axis nodes' events, the
 * timer that starts the second axis, the stop signals) runs there. inet_start_loop never
 * returns: ptzd ends by exit() from a callback (quit, SIGTERM, SIGINT), so the atexit
 * handlers (and the library's own clean-up at exit) remove what the process made.
 */
#include "ptzd.h"

#include "line_log.h"

#include <cambase/inet.h>

#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#define LOG_BUFFER 65536 /* bytes of log lines waiting for a slow reader */

static void flush_log(void)
{
	line_log_flush(1000);
}

/* Socket callback of the signalfd: SIGTERM or SIGINT ends the daemon (atexit tidies up). */
static void on_stop_signal(int fd)
{
	struct signalfd_siginfo info;

	if (read(fd, &info, sizeof(info)) != (ssize_t)sizeof(info))
		return;
	line_log("ptzd: %s from pid %u: ending", strsignal((int)info.ssi_signo),
		 (unsigned)info.ssi_pid);
	exit(0);
}

static int usage(void)
{
	fprintf(stderr, "usage: ptzd [--socket PATH] [--group GROUP] [--presets FILE]\n"
			"       ptzd [--socket PATH] send COMMAND...\n");
	return 2;
}

static int send_command(const char *path, int argc, char **argv)
{
	char command[PTZD_COMMAND_MAX + 1] = "";
	size_t used = 0;
	int i;

	for (i = 0; i < argc; i++) {
		size_t n = strlen(argv[i]) + (i > 0);

		if (used + n > PTZD_COMMAND_MAX) {
			fprintf(stderr, "ptzd send: the command is too long (at most %d bytes)\n",
				PTZD_COMMAND_MAX);
			return 1;
		}
		if (i > 0)
			command[used++] = ' ';
		memcpy(command + used, argv[i], strlen(argv[i]) + 1);
		used += strlen(argv[i]);
	}
	return ptzd_client(path, command);
}

/* Every preset within the axes' ranges, checked at start: 0, or -1 with FILE:LINE. */
static int check_presets(const char *file)
{
	char why[96];
	int i;

	for (i = 0; i < ptzd_preset_count; i++)
		if (ptzd_check_angles(ptzd_presets[i].pan, ptzd_presets[i].tilt, why, sizeof(why)) <
		    0) {
			line_log("ptzd: %s:%d: preset %s: %s", file, ptzd_presets[i].line,
				 ptzd_presets[i].name, why);
			return -1;
		}
	return 0;
}

static int stop_signals_fd(void)
{
	sigset_t stop;

	sigemptyset(&stop);
	sigaddset(&stop, SIGTERM);
	sigaddset(&stop, SIGINT);
	if (sigprocmask(SIG_BLOCK, &stop, NULL) != 0)
		return -1;
	return signalfd(-1, &stop, SFD_CLOEXEC);
}

int main(int argc, char **argv)
{
	const char *socket_path = PTZD_DEFAULT_SOCKET, *presets = NULL;
	char why[256];
	int i, gid = -1, own_socket = 0, sigfd;

	for (i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
			socket_path = argv[++i];
			own_socket = 1;
		} else if (strcmp(argv[i], "--presets") == 0 && i + 1 < argc) {
			presets = argv[++i];
		} else if (strcmp(argv[i], "--group") == 0 && i + 1 < argc) {
			struct group *g = getgrnam(argv[++i]);
			char *end;
			long n = strtol(argv[i], &end, 10);

			/* a name, or a number (a device's image may have no /etc/group) */
			if (g)
				gid = (int)g->gr_gid;
			else if (*argv[i] && !*end && n >= 0 && n < 65536)
				gid = (int)n;
			else {
				fprintf(stderr, "ptzd: --group %s: no such group\n", argv[i]);
				return 2;
			}
		} else if (strcmp(argv[i], "send") == 0 && i + 1 < argc) {
			return send_command(socket_path, argc - i - 1, argv + i + 1);
		} else {
			return usage();
		}
	}
	if (presets) {
		ptzd_preset_count =
		    ptzd_read_presets(presets, ptzd_presets, PTZD_MAX_PRESETS, why, sizeof(why));
		if (ptzd_preset_count < 0) {
			fprintf(stderr, "ptzd: %s\n", why);
			return 1;
		}
	}
	/* replies go out with MSG_NOSIGNAL; a log reader gone must not end the daemon either */
	signal(SIGPIPE, SIG_IGN);
	sigfd = stop_signals_fd(); /* before any thread: every thread keeps them blocked */
	if (sigfd < 0 || line_log_start(STDOUT_FILENO, LOG_BUFFER, "ptzd") < 0) {
		perror("ptzd: set-up");
		return 1;
	}
	atexit(flush_log);
	if (ptzd_claim_path(socket_path, !own_socket, gid, why, sizeof(why)) < 0) {
		line_log("ptzd: %s", why);
		return 1;
	}
	atexit(ptzd_release_path);

	/* exit, from the loop's callbacks too, lets the library remove its wake-up socket */
	if (inet_init() != 0 || inet_add_socket(sigfd, on_stop_signal, NULL, NULL) < 0 ||
	    ptzd_axes_start() != 0 || (presets && check_presets(presets) != 0) ||
	    ptzd_control_start(socket_path, gid) != 0)
		return 1;
	line_log("ptzd: %d presets, commands on %s", ptzd_preset_count, socket_path);
	inet_start_loop();
	return 1; /* not reached: the loop never returns */
}
