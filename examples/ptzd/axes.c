// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The two axes: their nodes, opened non-blocking and watched by the loop, the goto planned
 * with the driver's own arithmetic (as panstepctl plans it), and the ends of movements read
 * from the nodes' events. Every function here but the start runs on the loop thread, which
 * never waits for the driver: the action ioctl only posts the command, and what ptzd knows of
 * the positions comes from the events (status would wait behind another process's stop).
 */
#include "ptzd.h"

#include "axis_format.h"
#include "goto_plan.h"
#include "line_log.h"
#include "node_params.h"

#include <cambase/inet.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#define SETTLE_MS 60000 /* the longest a movement found at start may take to end */

struct axis {
	const char *node, *path, *params;
	int fd;
	struct motor_info info;
	struct motor_config cfg;
	int steps;		     /* where the last event (or the start) left the axis */
	unsigned long long since_ns; /* events made before are an earlier process's */
	unsigned seq;		     /* of the last event, 0 before the first */
};

static struct axis axes[2] = {
    {.node = "x-motor", .path = "/dev/x-motor", .params = "CONFIG_X_MOTOR_", .fd = -1},
    {.node = "y-motor", .path = "/dev/y-motor", .params = "CONFIG_Y_MOTOR_", .fd = -1},
};

enum { AXIS_WAITING, AXIS_ISSUED, AXIS_ENDED }; /* a movement's state on each axis */

/* The movement under way: who asked, where to, and what each axis has done. */
static struct {
	int active;
	unsigned gen; /* counts the movements: a late timer of an earlier one does nothing */
	char what[48];
	ptzd_client_id client;
	int target[2], state[2];
	unsigned long long issued_ns[2]; /* CLOCK_MONOTONIC just before the action */
	struct motor_event got[2];
	struct motor_action second;
	int second_axis;
} move;

static unsigned long long monotonic_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (unsigned long long)ts.tv_sec * 1000000000ULL + (unsigned long long)ts.tv_nsec;
}

/* How an axis's movement ended: at its target, elsewhere (another command retargeted it), or
 * stopped. */
static const char *end_word(int i)
{
	if (move.got[i].type != MOTOR_EVENT_ARRIVED)
		return "stopped";
	return move.got[i].steps == move.target[i] ? "arrived" : "taken over";
}

static void finish(void)
{
	unsigned long long a = move.got[0].time_ns, b = move.got[1].time_ns;
	char where[2][64];
	const char *w[2] = {end_word(0), end_word(1)}, *all;
	int i;

	for (i = 0; i < 2; i++)
		snprintf(where[i], sizeof(where[i]),
			 move.got[i].steps == move.target[i] ? "%s %s at %d steps"
							     : "%s %s at %d steps (not %d)",
			 axes[i].node, w[i], move.got[i].steps, move.target[i]);
	if (strcmp(w[0], "arrived") == 0 && strcmp(w[1], "arrived") == 0)
		all = "arrived";
	else if (strcmp(w[0], "taken over") == 0 || strcmp(w[1], "taken over") == 0)
		all = "taken over";
	else
		all = "stopped";
	move.active = 0;
	ptzd_reply(move.client, "%s %s: %s, %s, events %.3f ms apart", all, move.what, where[0],
		   where[1], (a > b ? a - b : b - a) / 1e6);
}

/* Socket callback of an axis node: its events, read without waiting. */
static void on_axis_event(int fd)
{
	struct motor_event ev;
	int i = fd == axes[0].fd ? 0 : 1;
	struct axis *a = &axes[i];

	while (read(fd, &ev, sizeof(ev)) == (ssize_t)sizeof(ev)) {
		const char *name = pctl_event_name(ev.type) ? pctl_event_name(ev.type) : "event";

		if (ev.time_ns < a->since_ns) {
			line_log("ptzd: %s %s at %d steps (seq %u): from before the start, ignored",
				 a->node, name, ev.steps, ev.seq);
			continue;
		}
		if (a->seq && ev.seq - a->seq > 1)
			line_log("ptzd: %s: %u events lost", a->node, ev.seq - a->seq - 1);
		a->seq = ev.seq;
		a->steps = ev.steps;
		line_log("ptzd: %s %s at %d steps (seq %u)", a->node, name, ev.steps, ev.seq);
		/* an end made before the action was issued belongs to an earlier movement */
		if (!move.active || move.state[i] != AXIS_ISSUED ||
		    ev.time_ns < move.issued_ns[i] ||
		    (ev.type != MOTOR_EVENT_ARRIVED && ev.type != MOTOR_EVENT_STOPPED))
			continue;
		move.state[i] = AXIS_ENDED;
		move.got[i] = ev;
		if (move.state[0] == AXIS_ENDED && move.state[1] == AXIS_ENDED)
			finish();
	}
}

static int action(int i, const struct motor_action *act)
{
	move.state[i] = AXIS_ISSUED;
	move.issued_ns[i] = monotonic_ns();
	return ioctl(axes[i].fd, MOTOR_IOC_ACTION, act) < 0 ? -errno : 0;
}

/* Timer callback: the second axis starts after the rest that whole hertz left. */
static void start_second(void *gen)
{
	int e;

	if (!move.active || (uintptr_t)gen != move.gen)
		return;
	e = action(move.second_axis, &move.second);
	if (e < 0) {
		move.active = 0;
		ptzd_reply(move.client, "error %s: %s: %s", move.what, axes[move.second_axis].node,
			   strerror(-e));
	}
}

/*
 * An axis found moving at start is the leftover of a daemon that ended mid-movement (or of
 * another program): it is stopped, so that the first command starts from rest and no end of
 * that movement is taken for one of ptzd's. A calibration cannot be stopped: it is waited for.
 * Runs before the loop, so it may wait for the driver.
 */
static int settle(struct axis *a)
{
	struct motor_action stop;
	struct motor_status st;
	struct motor_event ev;
	struct timespec tick = {0, 20000000};
	int waited;

	memset(&stop, 0, sizeof(stop));
	stop.type = MOTOR_ACTION_STOP;
	for (waited = 0;; waited += 20) {
		if (ioctl(a->fd, MOTOR_IOC_GET_STATUS, &st) < 0) {
			line_log("ptzd: %s: status: %s", a->node, strerror(errno));
			return -1;
		}
		if (!st.is_rotating && !st.is_calibrating)
			break;
		if (waited == 0) {
			line_log("ptzd: %s is %s at start (at %d steps), not by ptzd's command: %s",
				 a->node, st.is_calibrating ? "calibrating" : "moving", st.steps,
				 st.is_calibrating ? "waiting for its end" : "stopping it");
			if (!st.is_calibrating && ioctl(a->fd, MOTOR_IOC_ACTION, &stop) < 0)
				line_log("ptzd: %s: stop: %s", a->node, strerror(errno));
		}
		if (waited >= SETTLE_MS) {
			line_log("ptzd: %s: still moving after %d s", a->node, SETTLE_MS / 1000);
			return -1;
		}
		nanosleep(&tick, NULL);
	}
	/* the end's event comes from the runner just after the status shows the axis at rest */
	if (waited > 0) {
		struct pollfd p = {a->fd, POLLIN, 0};

		poll(&p, 1, 1000);
	}
	a->since_ns = monotonic_ns();
	while (read(a->fd, &ev, sizeof(ev)) == (ssize_t)sizeof(ev))
		line_log("ptzd: %s %s at %d steps (seq %u): from before the start, ignored",
			 a->node, pctl_event_name(ev.type) ? pctl_event_name(ev.type) : "event",
			 ev.steps, ev.seq);
	a->steps = st.steps;
	return 0;
}

int ptzd_axes_start(void)
{
	struct motor_event ev;
	int i, e;

	for (i = 0; i < 2; i++) {
		struct axis *a = &axes[i];

		a->fd = open(a->path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		if (a->fd < 0) {
			line_log("ptzd: %s: %s", a->path, strerror(errno));
			return -1;
		}
		if (ioctl(a->fd, MOTOR_IOC_GET_INFO, &a->info) < 0) {
			line_log("ptzd: %s: geometry: %s", a->node, strerror(errno));
			return -1;
		}
		/* a driver that makes events has none queued yet (none made since the open) */
		if (read(a->fd, &ev, sizeof(ev)) < 0 && errno != EAGAIN) {
			line_log("ptzd: %s: the driver makes no events (%s)", a->node,
				 strerror(errno));
			return -1;
		}
		e = pctl_read_config(a->params, &a->cfg);
		if (e < 0 || !a->cfg.model) {
			line_log("ptzd: %s: the module's parameters (%s): %s", a->node,
				 PCTL_PARAMS_DIR, e < 0 ? strerror(-e) : "unknown model");
			return -1;
		}
		a->cfg.max_speed = a->info.max_speed;
		if (settle(a) < 0)
			return -1;
		if (inet_add_socket(a->fd, on_axis_event, NULL, NULL) < 0) {
			line_log("ptzd: %s: the loop does not take it", a->node);
			return -1;
		}
	}
	return 0;
}

/* The step position of an angle within the axis's range: 0, or -1. */
static int position(int i, double deg, int *steps)
{
	return pctl_angle_steps(&axes[i].info, deg, steps) < 0 || *steps < 0 ||
		       *steps > axes[i].info.max_steps
		   ? -1
		   : 0;
}

int ptzd_check_angles(double pan, double tilt, char *why, size_t whylen)
{
	double deg[2] = {pan, tilt};
	int i, steps;

	for (i = 0; i < 2; i++)
		if (position(i, deg[i], &steps) < 0) {
			snprintf(why, whylen, "%.1f degrees is outside %s's range", deg[i],
				 axes[i].node);
			return -1;
		}
	return 0;
}

int ptzd_goto(const char *what, double pan, double tilt, ptzd_client_id client)
{
	struct pctl_goto_axis plan[2];
	struct motor_action act;
	double deg[2] = {pan, tilt};
	unsigned long long spread;
	unsigned gen;
	int i, first, e;

	for (i = 0; i < 2; i++) {
		memset(&plan[i], 0, sizeof(plan[i]));
		plan[i].cfg = axes[i].cfg;
		plan[i].from = axes[i].steps;
		if (position(i, deg[i], &plan[i].to) < 0) {
			ptzd_reply(client, "error %s: %s: no position for %.1f degrees", what,
				   axes[i].node, deg[i]);
			return -1;
		}
	}
	spread = pctl_plan_goto(plan);
	/* a new movement takes over the one under way: its client hears so */
	if (move.active)
		ptzd_reply(move.client, "stopped %s: taken over by %s", move.what, what);
	gen = move.gen + 1;
	memset(&move, 0, sizeof(move));
	move.gen = gen;
	snprintf(move.what, sizeof(move.what), "%s", what);
	move.client = client;
	move.target[0] = plan[0].to;
	move.target[1] = plan[1].to;
	move.active = 1;

	first = plan[1].duration_ns > plan[0].duration_ns;
	for (i = 0; i < 2; i++) {
		struct motor_action *a = i == first ? &act : &move.second;

		memset(a, 0, sizeof(*a));
		a->type = MOTOR_ACTION_ABS_MOVE;
		a->speed = (__UINT16_TYPE__)plan[i].speed;
		a->value = (__INT16_TYPE__)plan[i].to;
	}
	move.second_axis = !first;
	e = action(first, &act);
	if (e < 0) {
		move.active = 0;
		ptzd_reply(client, "error %s: %s: %s", what, axes[first].node, strerror(-e));
		return -1;
	}
	ptzd_reply(client,
		   "moving %s: x-motor %d -> %d steps at speed %u, y-motor %d -> %d at %u, "
		   "%s starts %.0f ms later",
		   what, plan[0].from, plan[0].to, plan[0].speed, plan[1].from, plan[1].to,
		   plan[1].speed, axes[!first].node, spread / 1e6);
	/* the loop's timers count whole milliseconds */
	if (spread < 500000ULL ||
	    inet_add_high_precision_timer(start_second, (void *)(uintptr_t)gen,
					  (spread + 500000) / 1000000, INET_TIMER_ONCE) < 0)
		start_second((void *)(uintptr_t)gen);
	return 0;
}

void ptzd_positions(char *buf, size_t len)
{
	double deg[2] = {0, 0};
	int i;

	for (i = 0; i < 2; i++)
		pctl_step_angle(&axes[i].info, axes[i].steps, &deg[i]);
	snprintf(buf, len, "x-motor %d steps (%.1f degrees)%s, y-motor %d steps (%.1f degrees)%s",
		 axes[0].steps, deg[0], move.active && move.state[0] != AXIS_ENDED ? " moving" : "",
		 axes[1].steps, deg[1],
		 move.active && move.state[1] != AXIS_ENDED ? " moving" : "");
}

ptzd_client_id ptzd_moving_client(void)
{
	return move.active ? move.client : 0;
}
