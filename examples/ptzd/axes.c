/*
 * The two axes: their nodes, opened non-blocking and watched by the loop, the goto planned
 * with the driver's own arithmetic (as panstepctl plans it), and the arrivals read from the
 * nodes' events. Every function here runs on the loop thread.
 */
#include "ptzd.h"

#include "axis_format.h"
#include "goto_plan.h"
#include "node_params.h"

#include <cambase/inet.h>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

struct axis {
	const char *node, *path, *params;
	int fd;
	struct motor_info info;
	struct motor_config cfg;
};

static struct axis axes[2] = {
    {.node = "x-motor", .path = "/dev/x-motor", .params = "CONFIG_X_MOTOR_", .fd = -1},
    {.node = "y-motor", .path = "/dev/y-motor", .params = "CONFIG_Y_MOTOR_", .fd = -1},
};

/* The movement under way: who asked, and which axes have arrived. */
static struct {
	int active;
	unsigned gen; /* counts the movements: a late timer of an earlier one does nothing */
	char what[48];
	unsigned long long t0; /* CLOCK_MONOTONIC when it was issued */
	struct motor_action second;
	int second_axis;
	int pending[2];
	struct motor_event got[2];
	struct sockaddr_storage client;
	unsigned client_len;
} move;

static unsigned long long monotonic_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (unsigned long long)ts.tv_sec * 1000000000ULL + (unsigned long long)ts.tv_nsec;
}

static void finish(void)
{
	unsigned long long a = move.got[0].time_ns, b = move.got[1].time_ns;

	ptzd_reply(
	    &move.client, move.client_len,
	    "%s %s: x-motor %s at %d steps, y-motor %s at %d steps, events %.3f ms apart",
	    move.got[0].type == MOTOR_EVENT_ARRIVED && move.got[1].type == MOTOR_EVENT_ARRIVED
		? "arrived"
		: "stopped",
	    move.what, pctl_event_name(move.got[0].type), move.got[0].steps,
	    pctl_event_name(move.got[1].type), move.got[1].steps, (a > b ? a - b : b - a) / 1e6);
	move.active = 0;
}

/* Socket callback of an axis node: its events, read without waiting. */
static void on_axis_event(int fd)
{
	struct motor_event ev;
	int i = fd == axes[0].fd ? 0 : 1;

	while (read(fd, &ev, sizeof(ev)) == (ssize_t)sizeof(ev)) {
		printf("ptzd: %s %s at %d steps (seq %u)\n", axes[i].node,
		       pctl_event_name(ev.type) ? pctl_event_name(ev.type) : "event", ev.steps,
		       ev.seq);
		/* an end made before the movement was issued belongs to an earlier one */
		if (!move.active || !move.pending[i] || ev.time_ns < move.t0 ||
		    (ev.type != MOTOR_EVENT_ARRIVED && ev.type != MOTOR_EVENT_STOPPED))
			continue;
		move.pending[i] = 0;
		move.got[i] = ev;
		if (!move.pending[0] && !move.pending[1])
			finish();
	}
}

static int action(int i, const struct motor_action *act)
{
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
		ptzd_reply(&move.client, move.client_len, "error %s: %s: %s", move.what,
			   axes[move.second_axis].node, strerror(-e));
		move.active = 0;
	}
}

int ptzd_axes_start(void)
{
	struct motor_event ev;
	int i, e;

	for (i = 0; i < 2; i++) {
		struct axis *a = &axes[i];

		a->fd = open(a->path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		if (a->fd < 0) {
			printf("ptzd: %s: %s\n", a->path, strerror(errno));
			return -1;
		}
		if (ioctl(a->fd, MOTOR_IOC_GET_INFO, &a->info) < 0) {
			printf("ptzd: %s: geometry: %s\n", a->node, strerror(errno));
			return -1;
		}
		/* a driver that makes events has one queued (made since the open) or says EAGAIN */
		if (read(a->fd, &ev, sizeof(ev)) < 0 && errno != EAGAIN) {
			printf("ptzd: %s: the driver makes no events (%s)\n", a->node,
			       strerror(errno));
			return -1;
		}
		e = pctl_read_config(a->params, &a->cfg);
		if (e < 0 || !a->cfg.model) {
			printf("ptzd: %s: the module's parameters (%s): %s\n", a->node,
			       PCTL_PARAMS_DIR, e < 0 ? strerror(-e) : "unknown model");
			return -1;
		}
		a->cfg.max_speed = a->info.max_speed;
		if (inet_add_socket(a->fd, on_axis_event, NULL, NULL) < 0) {
			printf("ptzd: %s: the loop does not take it\n", a->node);
			return -1;
		}
	}
	return 0;
}

int ptzd_goto(const char *what, double pan, double tilt, const void *client, unsigned client_len)
{
	struct pctl_goto_axis plan[2];
	struct motor_status st;
	struct motor_action act;
	double deg[2] = {pan, tilt};
	unsigned long long spread;
	unsigned gen;
	int i, first, e;

	for (i = 0; i < 2; i++) {
		memset(&plan[i], 0, sizeof(plan[i]));
		plan[i].cfg = axes[i].cfg;
		if (ioctl(axes[i].fd, MOTOR_IOC_GET_STATUS, &st) < 0 ||
		    pctl_angle_steps(&axes[i].info, deg[i], &plan[i].to) < 0) {
			ptzd_reply(client, client_len, "error %s: %s: no position for %.1f degrees",
				   what, axes[i].node, deg[i]);
			return -1;
		}
		plan[i].from = st.steps;
	}
	spread = pctl_plan_goto(plan);
	/* a new movement takes over the one under way: its client hears so */
	if (move.active)
		ptzd_reply(&move.client, move.client_len, "stopped %s: taken over by %s", move.what,
			   what);
	gen = move.gen + 1;
	memset(&move, 0, sizeof(move));
	move.gen = gen;
	snprintf(move.what, sizeof(move.what), "%s", what);
	memcpy(&move.client, client, client_len);
	move.client_len = client_len;
	move.pending[0] = move.pending[1] = 1;
	move.t0 = monotonic_ns();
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
		ptzd_reply(client, client_len, "error %s: %s: %s", what, axes[first].node,
			   strerror(-e));
		move.active = 0;
		return -1;
	}
	ptzd_reply(client, client_len,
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

int ptzd_positions(char *buf, size_t len)
{
	struct motor_status st[2];
	double deg[2] = {0, 0};
	int i;

	for (i = 0; i < 2; i++) {
		if (ioctl(axes[i].fd, MOTOR_IOC_GET_STATUS, &st[i]) < 0)
			return -1;
		pctl_step_angle(&axes[i].info, st[i].steps, &deg[i]);
	}
	snprintf(buf, len, "x-motor %d steps (%.1f degrees)%s, y-motor %d steps (%.1f degrees)%s",
		 st[0].steps, deg[0], st[0].is_rotating ? " moving" : "", st[1].steps, deg[1],
		 st[1].is_rotating ? " moving" : "");
	return 0;
}
