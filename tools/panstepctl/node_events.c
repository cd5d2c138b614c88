// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* panstepctl's backend on the device nodes. */
#include "node_events.h"

#include "node_params.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

// Turns the C library's -1 and errno into one negative return value; any non-negative ioctl result
// becomes 0.
static int node_ioctl(void *ctx, unsigned int cmd, void *record)
{
	const struct pctl_node *n = ctx;

	return ioctl(n->fd, cmd, record) < 0 ? -errno : 0;
}

// A node with no parameter prefix, such as one opened by path, has no configuration to read and
// gives -ENOENT.
static int node_config(void *ctx, struct motor_config *cfg)
{
	const struct pctl_node *n = ctx;

	return n->params ? pctl_read_config(n->params, cfg) : -ENOENT;
}

// Keeps the pointer, not a copy, so node must outlive b.
void pctl_node_backend(struct pctl_node *node, struct pctl_backend *b)
{
	b->ioctl = node_ioctl;
	b->config = node_config;
	b->ctx = node;
}

struct node_events {
	struct pctl_node *nodes;
	int count;
	int next_axis; /* where the next look starts, so that no axis starves the other */
};

// Static because the pctl_events filled below keeps a pointer to it; a second pctl_node_events
// call redirects the earlier one as well.
static struct node_events node_events_ctx;

/* A record already read and not yet handed out, per axis (read() may give several). */
static struct {
	struct motor_event ev[16]; /* a node queues at most 16 */
	// Records used to have - 1 are still to be handed out; equal values mean none.
	int have, used;
} pending[2];

static int take_pending(int axis, struct motor_event *ev)
{
	if (pending[axis].used >= pending[axis].have)
		return 0;
	*ev = pending[axis].ev[pending[axis].used++];
	return 1;
}

// Returns 1 with an event, 0 without one, or a negative errno. Records already read go first,
// since poll() cannot know about them and might sleep while they wait.
static int next_event(void *ctx, int timeout_ms, int *axis, struct motor_event *ev)
{
	struct node_events *ne = ctx;
	struct pollfd p[2];
	ssize_t got;
	int i, a, r;

	for (i = 0; i < ne->count; i++) {
		a = (ne->next_axis + i) % ne->count;
		if (take_pending(a, ev)) {
			*axis = a;
			ne->next_axis = (a + 1) % ne->count;
			return 1;
		}
	}
	for (i = 0; i < ne->count; i++) {
		p[i].fd = ne->nodes[i].fd;
		p[i].events = POLLIN;
		p[i].revents = 0;
	}
	r = poll(p, (nfds_t)ne->count, timeout_ms);
	if (r < 0)
		return -errno;
	if (r == 0)
		return 0;
	for (i = 0; i < ne->count; i++) {
		a = (ne->next_axis + i) % ne->count;
		// Errors and hang-ups also go to read(), which reports the cause.
		if (!(p[a].revents & (POLLIN | POLLERR | POLLHUP)))
			continue;
		got = read(p[a].fd, pending[a].ev, sizeof(pending[a].ev));
		if (got < 0 && errno == EAGAIN)
			continue;
		if (got < 0)
			return -errno;
		// Also catches end of file, where read() gives 0.
		if (got < (ssize_t)sizeof(*ev))
			return -EIO;
		pending[a].have = (int)(got / (ssize_t)sizeof(*ev));
		pending[a].used = 0;
		take_pending(a, ev);
		*axis = a;
		ne->next_axis = (a + 1) % ne->count;
		return 1;
	}
	// Reached when each ready node had nothing after all, so 0 can come before the timeout has run
	// out.
	return 0;
}

static unsigned long long monotonic_ns(void *ctx)
{
	struct timespec ts;

	(void)ctx;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (unsigned long long)ts.tv_sec * 1000000000ULL + (unsigned long long)ts.tv_nsec;
}

void pctl_node_events(struct pctl_node *nodes, int count, struct pctl_events *ev)
{
	node_events_ctx.nodes = nodes;
	node_events_ctx.count = count;
	node_events_ctx.next_axis = 0;
	ev->next = next_event;
	ev->now_ns = monotonic_ns;
	ev->ctx = &node_events_ctx;
}
