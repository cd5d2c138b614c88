// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The control socket: a local SOCK_SEQPACKET socket; each client has a connection of its
 * own, each message on it is one command and each reply one message back. A client's unread
 * replies fill only its own connection: when one does not fit, that client is closed, and no
 * other client loses a reply. At most CONTROL_CLIENTS connections are kept; a new one closes
 * the one idle longest (never the one whose movement is under way). The sender of each
 * command is known from the connection (SO_PEERCRED).
 */
#define _GNU_SOURCE /* accept4, struct ucred */
#include "ptzd.h"

#include "line_log.h"

#include <cambase/inet.h>

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define CONTROL_CLIENTS 64
#define CONTROL_SLOT_BITS 7 /* CONTROL_CLIENTS fits */
#define CONTROL_UNREAD_BYTES 16384

struct client {
	int fd, handle; /* fd -1: a free slot */
	unsigned serial;
	unsigned uid;
	int pid;
	unsigned long long active_ns; /* the last command (or the connection) */
};

static struct client clients[CONTROL_CLIENTS];
static unsigned serials;
static int listen_fd = -1;

static unsigned long long monotonic_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (unsigned long long)ts.tv_sec * 1000000000ULL + (unsigned long long)ts.tv_nsec;
}

static ptzd_client_id id_of(const struct client *c)
{
	return c->serial << CONTROL_SLOT_BITS | (unsigned)(c - clients);
}

static struct client *client_of(ptzd_client_id id)
{
	struct client *c = &clients[(id & ((1U << CONTROL_SLOT_BITS) - 1)) % CONTROL_CLIENTS];

	return id && c->fd >= 0 && c->serial == id >> CONTROL_SLOT_BITS ? c : NULL;
}

static void close_client(struct client *c, const char *why)
{
	if (why)
		line_log("ptzd: [uid %u pid %d] closed: %s", c->uid, c->pid, why);
	inet_del_socket(c->handle);
	close(c->fd);
	c->fd = -1;
}

void ptzd_reply(ptzd_client_id client, const char *fmt, ...)
{
	char text[PTZD_REPLY_MAX];
	struct client *c = client_of(client);
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	if (!c) {
		line_log(client ? "ptzd: [gone] %s" : "ptzd: %s", text);
		return;
	}
	line_log("ptzd: [uid %u pid %d] %s", c->uid, c->pid, text);
	if (send(c->fd, text, strlen(text), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
		close_client(c, errno == EAGAIN ? "it does not read its replies" : strerror(errno));
}

static struct client *client_at(int fd)
{
	int i;

	for (i = 0; i < CONTROL_CLIENTS; i++)
		if (clients[i].fd == fd)
			return &clients[i];
	return NULL;
}

/* Socket callback of a connection: one command a call, so that every client takes turns. */
static void on_client(int fd)
{
	char cmd[PTZD_COMMAND_MAX + 2];
	struct iovec iov = {cmd, sizeof(cmd) - 1};
	struct msghdr msg;
	struct client *c = client_at(fd);
	ssize_t n;

	if (!c)
		return;
	memset(&msg, 0, sizeof(msg));
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	n = recvmsg(fd, &msg, MSG_DONTWAIT);
	if (n < 0 && (errno == EAGAIN || errno == EINTR))
		return;
	if (n <= 0) {
		close_client(c, NULL); /* the client closed its end */
		return;
	}
	c->active_ns = monotonic_ns();
	if ((msg.msg_flags & MSG_TRUNC) || n > PTZD_COMMAND_MAX) {
		ptzd_reply(id_of(c), "error command too long (at most %d bytes)", PTZD_COMMAND_MAX);
		return;
	}
	cmd[n] = '\0';
	if (memchr(cmd, '\0', (size_t)n)) {
		ptzd_reply(id_of(c), "error unknown command (it holds a NUL byte)");
		return;
	}
	ptzd_command(id_of(c), c->uid, cmd);
}

/* A slot for a new connection: a free one, else the one idle longest is closed for it. */
static struct client *free_slot(void)
{
	ptzd_client_id moving = ptzd_moving_client();
	struct client *oldest = NULL;
	int i;

	for (i = 0; i < CONTROL_CLIENTS; i++) {
		struct client *c = &clients[i];

		if (c->fd < 0)
			return c;
		if (id_of(c) != moving && (!oldest || c->active_ns < oldest->active_ns))
			oldest = c;
	}
	if (oldest)
		close_client(oldest, "idle longest, and a new client came");
	return oldest;
}

/* Socket callback of the listening socket: one connection a call. */
static void on_connect(int fd)
{
	struct ucred cred;
	socklen_t len = sizeof(cred);
	struct client *c;
	int conn = accept4(fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);

	if (conn < 0)
		return;
	if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0) {
		close(conn);
		return;
	}
	/* the bound of one client's unread replies (the kernel doubles it): a few dozen */
	setsockopt(conn, SOL_SOCKET, SO_SNDBUF, &(int){CONTROL_UNREAD_BYTES}, sizeof(int));
	c = free_slot();
	if (!c) {
		close(conn);
		return;
	}
	c->fd = conn;
	c->uid = (unsigned)cred.uid;
	c->pid = (int)cred.pid;
	c->serial = ++serials & ((1U << (32 - CONTROL_SLOT_BITS)) - 1);
	if (!c->serial)
		c->serial = ++serials;
	c->active_ns = monotonic_ns();
	c->handle = inet_add_socket(conn, on_client, NULL, NULL);
	if (c->handle < 0) {
		line_log("ptzd: [uid %u pid %d] refused: the loop takes no more descriptors",
			 c->uid, c->pid);
		close(conn);
		c->fd = -1;
	}
}

int ptzd_control_start(const char *path, int gid)
{
	struct sockaddr_un addr;
	mode_t old;
	int i, r;

	for (i = 0; i < CONTROL_CLIENTS; i++)
		clients[i].fd = -1;
	memset(&addr, 0, sizeof(addr));
	addr.sun_family = AF_UNIX;
	snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path);
	listen_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (listen_fd < 0) {
		line_log("ptzd: control socket: %s", strerror(errno));
		return -1;
	}
	/* never wider than 0660, not even between bind and chmod */
	old = umask(0177);
	r = bind(listen_fd, (struct sockaddr *)&addr, sizeof(addr));
	umask(old);
	if (r < 0) {
		line_log("ptzd: %s: %s", path, strerror(errno));
		return -1;
	}
	ptzd_claim_bound();
	if ((gid >= 0 && chown(path, (uid_t)-1, (gid_t)gid) < 0) || chmod(path, 0660) < 0 ||
	    listen(listen_fd, 32) < 0) {
		line_log("ptzd: %s: %s", path, strerror(errno));
		return -1;
	}
	return inet_add_socket(listen_fd, on_connect, NULL, NULL) < 0 ? -1 : 0;
}
