// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * ptzd send: one command to the daemon, then its replies until the last one for it. Every
 * wait is bounded: a daemon that does not accept, or does not answer, is given up on with a
 * message that names the socket.
 */
#include "ptzd.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define CONNECT_MS 5000	  /* a full backlog: the daemon is busy, or stuck */
#define REPLY_MS 10000	  /* the first reply of any command comes at once */
#define ARRIVAL_MS 120000 /* a movement across the whole range takes seconds */

/* Replies after which another one follows for the same command. */
static int more_follows(const char *reply)
{
	return strncmp(reply, "moving ", 7) == 0;
}

static int connect_bounded(int fd, const struct sockaddr_un *addr)
{
	struct timespec tick = {0, 10000000};
	int waited;

	for (waited = 0;; waited += 10) {
		if (connect(fd, (const struct sockaddr *)addr, sizeof(*addr)) == 0)
			return 0;
		/* a unix socket's backlog full: EAGAIN at once, the call does not wait */
		if (errno != EAGAIN || waited >= CONNECT_MS)
			return -1;
		nanosleep(&tick, NULL);
	}
}

int ptzd_client(const char *path, const char *command)
{
	struct sockaddr_un daemon;
	char reply[PTZD_REPLY_MAX + 1];
	int fd, status = 1, wait_ms = REPLY_MS;
	ssize_t n;

	if (strlen(path) >= sizeof(daemon.sun_path)) {
		fprintf(stderr, "ptzd send: socket path too long (%zu bytes, at most %zu): %s\n",
			strlen(path), sizeof(daemon.sun_path) - 1, path);
		return 1;
	}
	memset(&daemon, 0, sizeof(daemon));
	daemon.sun_family = AF_UNIX;
	memcpy(daemon.sun_path, path, strlen(path));
	fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0 || connect_bounded(fd, &daemon) < 0) {
		int e = errno;

		fprintf(stderr, "ptzd send: %s: %s%s\n", path, strerror(e),
			e == ENOENT || e == ECONNREFUSED ? " (is ptzd running?)"
			: e == EAGAIN			 ? " (ptzd accepts no connection)"
							 : "");
		goto out;
	}
	if (send(fd, command, strlen(command), MSG_NOSIGNAL) < 0) {
		fprintf(stderr, "ptzd send: %s: %s\n", path, strerror(errno));
		goto out;
	}
	for (;;) {
		struct pollfd p = {fd, POLLIN, 0};

		if (poll(&p, 1, wait_ms) != 1) {
			fprintf(stderr, "ptzd send: %s: no reply within %d s: giving up\n", path,
				wait_ms / 1000);
			goto out;
		}
		n = recv(fd, reply, sizeof(reply) - 1, 0);
		if (n <= 0) {
			fprintf(stderr, "ptzd send: %s: %s\n", path,
				n == 0 ? "ptzd closed the connection" : strerror(errno));
			goto out;
		}
		reply[n] = '\0';
		printf("%s\n", reply);
		if (!more_follows(reply))
			break;
		wait_ms = ARRIVAL_MS;
	}
	status = strncmp(reply, "error", 5) == 0 ? 1 : 0;
out:
	if (fd >= 0)
		close(fd);
	return status;
}
