// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* Executes a request: the ioctl commands it needs, the waits for events, the printing. */
#include "run.h"

#include "axis_format.h"
#include "goto_plan.h"

#include <errno.h>
#include <string.h>

// Prints the failure line and returns 1, so a caller can end with it directly. err is a positive
// errno, which is why callers negate the value a backend gave them.
static int refused(const struct pctl_output *o, const char *device, const char *what, int err)
{
	// ENOTTY is what a descriptor answers when its driver does not know the command, so the hint
	// points at the device path.
	fprintf(o->err, "%s: %s: %s: %s%s\n", o->prog, device, what, strerror(err),
		err == ENOTTY ? " (not a panstep axis node?)" : "");
	return 1;
}

// Returns 0 with the answer in *rest, or 1 once the failure is printed; *rest is then not written.
static int at_rest(const struct pctl_axes *a, int i, const struct pctl_request *r,
		   const struct pctl_output *o, int *rest)
{
	struct motor_status st;
	int e;

	memset(&st, 0, sizeof(st));
	e = a->axis[i].ioctl(a->axis[i].ctx, MOTOR_IOC_GET_STATUS, &st);
	// Both flags must be clear: a calibration counts as running even while is_rotating is 0.
	if (e < 0)
		return refused(o, a->name[i], r->name, -e);
	*rest = !st.is_rotating && !st.is_calibrating;
	return 0;
}

/* wait: the status says whether anything runs; if so, every event is a moment to look again. */
static int wait_for_rest(const struct pctl_axes *a, const struct pctl_request *r,
			 const struct pctl_output *o)
{
	struct motor_event ev;
	int rest, axis, e;

	for (;;) {
		// The status is read before the first wait: an axis already at rest may have no further
		// event to give, and the wait below has no time bound.
		if (at_rest(a, 0, r, o, &rest))
			return 1;
		if (rest)
			return 0;
		// The record's type and axis are not looked at; only the next status read decides whether
		// the wait is over.
		e = a->events->next(a->events->ctx, -1, &axis, &ev);
		if (e < 0)
			return refused(o, a->name[0], r->name, -e);
	}
}

/*
 * Whether ev ends the movement issued at t0: a calibration ends with its own event; a
 * movement with an arrival or a stop made after it was issued (one made before belongs to an
 * earlier movement; a later command that takes it over ends it with its own).
 */
static int ends(const struct motor_event *ev, int calibration, unsigned long long t0)
{
	if (calibration)
		return ev->type == MOTOR_EVENT_CALIBRATED;
	// With t0 = 1000, an arrival at 999 is passed over and a stop at 1500 ends the wait; an event
	// at exactly t0 counts.
	return ev->time_ns >= t0 &&
	       (ev->type == MOTOR_EVENT_ARRIVED || ev->type == MOTOR_EVENT_STOPPED);
}

/* Waits for the end of the movement of every axis in pending; the events that end them. */
static int wait_for_ends(const struct pctl_axes *a, const struct pctl_request *r,
			 const struct pctl_output *o, int calibration, unsigned long long t0,
			 int pending[2], struct motor_event got[2])
{
	struct motor_event ev;
	int axis, e;

	while (pending[0] || pending[1]) {
		e = a->events->next(a->events->ctx, -1, &axis, &ev);
		// The events have one source for both axes, so a failure is reported under the first axis
		// still waited for.
		if (e < 0)
			return refused(o, a->name[pending[0] ? 0 : 1], r->name, -e);
		// axis and ev hold a record only when e is 1, so that is tested first, and the range is
		// tested before axis indexes pending. The pending test keeps the first ending event: a
		// later one of the same axis does not replace it in got.
		if (e > 0 && axis >= 0 && axis < a->count && pending[axis] &&
		    ends(&ev, calibration, t0)) {
			pending[axis] = 0;
			got[axis] = ev;
		}
	}
	return 0;
}

// Both kinds of calibration are ended by MOTOR_EVENT_CALIBRATED, see ends().
static int is_calibration(const struct motor_action *act)
{
	return act->type == MOTOR_ACTION_CALIBRATE || act->type == MOTOR_ACTION_CALIBRATE_STAY;
}

/* An action; with --wait the driver is not asked to wait: the axis's event ends the wait. */
static int run_action(const struct pctl_axes *a, const struct pctl_request *r,
		      const struct pctl_output *o)
{
	struct motor_action act = r->action;
	struct motor_event got[2];
	// An action runs on axis 0 alone, so pending[1] starts at 0 and events of another axis are
	// ignored.
	int wait = (act.flags & MOTOR_FLAG_WAIT) != 0, pending[2] = {1, 0}, e;
	unsigned long long t0 = 0;

	if (wait) {
		act.flags &= ~MOTOR_FLAG_WAIT;
		// The clock is read before the ioctl, so an event made at once by this command is not
		// taken for an older one.
		t0 = a->events->now_ns(a->events->ctx);
	}
	e = a->axis[0].ioctl(a->axis[0].ctx, MOTOR_IOC_ACTION, &act);
	if (e < 0)
		return refused(o, a->name[0], r->name, -e);
	return wait ? wait_for_ends(a, r, o, is_calibration(&act), t0, pending, got) : 0;
}

// A count of 0 means no bound: the loop then ends only when next() fails, which gives exit status
// 1.
static int run_events(const struct pctl_axes *a, const struct pctl_request *r,
		      const struct pctl_output *o)
{
	struct motor_event ev;
	long seen = 0;
	int axis, e;

	while (r->count == 0 || seen < r->count) {
		e = a->events->next(a->events->ctx, -1, &axis, &ev);
		if (e < 0)
			return refused(o, a->name[0], r->name, -e);
		// Time-outs and events of unlisted axes are skipped without adding to seen, so count is
		// the number of lines printed.
		if (e == 0 || axis < 0 || axis >= a->count)
			continue;
		pctl_print_event(o->out, a->name[axis], &ev, o->json);
		seen++;
	}
	return 0;
}

/* goto: the targets in steps, the axes' configurations and positions, then the plan. */
static int plan_goto(const struct pctl_axes *a, const struct pctl_request *r,
		     const struct pctl_output *o, struct pctl_goto_axis plan[2])
{
	struct motor_info info;
	struct motor_status st;
	int i, e;

	for (i = 0; i < 2; i++) {
		const struct pctl_backend *b = &a->axis[i];
		struct pctl_goto_axis *p = &plan[i];

		memset(p, 0, sizeof(*p));
		memset(&info, 0, sizeof(info));
		memset(&st, 0, sizeof(st));
		e = b->ioctl(b->ctx, MOTOR_IOC_GET_INFO, &info);
		// e keeps the first failure: each call runs only if those before it succeeded, and one
		// message covers them all.
		if (e == 0)
			e = b->ioctl(b->ctx, MOTOR_IOC_GET_STATUS, &st);
		// A backend without a config hook is reported as ENOENT.
		if (e == 0)
			e = b->config ? b->config(b->ctx, &p->cfg) : -ENOENT;
		if (e < 0)
			return refused(o, a->name[i], r->name, -e);
		// Reading the configuration succeeds even for an unknown model and leaves the pointer
		// null, so it is caught here, before the planning.
		if (!p->cfg.model)
			return refused(o, a->name[i], "goto: the axis's motor model", ENOENT);
		// The speed limit comes from the driver's geometry record; the node's parameters leave it
		// 0.
		p->cfg.max_speed = info.max_speed;
		p->from = st.steps;
		// The target in steps stands unless the request is in degrees, when pctl_angle_steps()
		// replaces it: 175 degrees on an axis with 3982 steps over 350 degrees gives 1991.
		p->to = (int)r->goto_steps[i];
		if (r->deg && pctl_angle_steps(&info, r->goto_deg[i], &p->to) < 0)
			return refused(o, a->name[i], "goto: degrees to steps", EDOM);
	}
	return 0;
}

static void print_plan(const struct pctl_axes *a, const struct pctl_goto_axis plan[2],
		       unsigned long long spread, int delayed, const struct pctl_output *o)
{
	int i;

	if (o->json) {
		fputs("{\"plan\":[", o->out);
		for (i = 0; i < 2; i++)
			fprintf(o->out,
				"%s{\"device\":\"%s\",\"from\":%d,\"to\":%d,\"speed\":%u,"
				"\"freq_hz\":%d,\"duration_ns\":%llu}",
				i ? "," : "", a->name[i], plan[i].from, plan[i].to, plan[i].speed,
				plan[i].freq, plan[i].duration_ns);
		// The spread is reported in any case, but the start delay is 0 when no delay hook will use
		// it.
		fprintf(o->out, "],\"spread_ns\":%llu,\"start_delay_ns\":%llu}\n", spread,
			delayed ? spread : 0);
		return;
	}
	for (i = 0; i < 2; i++)
		fprintf(o->out, "%s: %d -> %d steps at speed %u (%d Hz), %.3f s\n", a->name[i],
			plan[i].from, plan[i].to, plan[i].speed, plan[i].freq,
			plan[i].duration_ns / 1e9);
	// The axis named is the one with the shorter movement, the same that run_goto() starts second:
	// if axis 1 takes 2 s and axis 0 1.5 s, axis 0 starts later.
	if (delayed && spread)
		fprintf(o->out,
			"goto: at these speeds the ends would be %.3f ms apart: %s starts "
			"that much later\n",
			spread / 1e6, a->name[plan[1].duration_ns > plan[0].duration_ns ? 0 : 1]);
	else
		fprintf(o->out, "goto: planned ends %.3f ms apart\n", spread / 1e6);
}

static void print_arrival(const struct pctl_axes *a, const struct motor_event got[2],
			  const struct pctl_output *o)
{
	// The times are unsigned, so the smaller is taken from the larger; the other way round would
	// wrap.
	unsigned long long d = got[0].time_ns > got[1].time_ns ? got[0].time_ns - got[1].time_ns
							       : got[1].time_ns - got[0].time_ns;

	if (o->json) {
		pctl_print_event(o->out, a->name[0], &got[0], 1);
		pctl_print_event(o->out, a->name[1], &got[1], 1);
		return;
	}
	fprintf(o->out, "goto: %s %s at %d, %s %s at %d, events %.3f ms apart\n", a->name[0],
		pctl_event_name(got[0].type), got[0].steps, a->name[1],
		pctl_event_name(got[1].type), got[1].steps, d / 1e6);
}

static int run_goto(const struct pctl_axes *a, const struct pctl_request *r,
		    const struct pctl_output *o)
{
	struct pctl_goto_axis plan[2];
	struct motor_event got[2];
	int wait = (r->action.flags & MOTOR_FLAG_WAIT) != 0, pending[2] = {1, 1}, first, i, k, e;
	unsigned long long spread, t0 = 0;

	if (a->count != 2)
		return refused(o, a->name[0], r->name, EINVAL);
	if (plan_goto(a, r, o, plan))
		return 1;
	spread = pctl_plan_goto(plan);
	print_plan(a, plan, spread, a->delay != NULL, o);
	// The plan is shown before the axes move, not after a wait that may take seconds.
	fflush(o->out);
	if (wait)
		t0 = a->events->now_ns(a->events->ctx);
	/*
	 * The longer movement first; whole step frequencies leave the other a little short or
	 * long, so it starts that much later where a delay is at hand.
	 */
	first = plan[1].duration_ns > plan[0].duration_ns;
	for (k = 0; k < 2; k++) {
		struct motor_action act;

		// first is 0 or 1, so !first is the other axis.
		i = k ? !first : first;
		if (k == 1 && a->delay && spread)
			a->delay(a->delay_ctx, spread);
		// The request's flags are not passed on. A driver asked to wait in the first ioctl would
		// hold back the second axis until the first had ended.
		memset(&act, 0, sizeof(act));
		act.type = MOTOR_ACTION_ABS_MOVE;
		act.speed = (__UINT16_TYPE__)plan[i].speed;
		act.value = (__INT16_TYPE__)plan[i].to;
		e = a->axis[i].ioctl(a->axis[i].ctx, MOTOR_IOC_ACTION, &act);
		if (e < 0)
			return refused(o, a->name[i], r->name, -e);
	}
	if (!wait)
		return 0;
	if (wait_for_ends(a, r, o, 0, t0, pending, got))
		return 1;
	print_arrival(a, got, o);
	return 0;
}

static int needs_events(const struct pctl_request *r)
{
	return r->kind == PCTL_WAIT || r->kind == PCTL_EVENTS ||
	       ((r->kind == PCTL_ACTION || r->kind == PCTL_GOTO) &&
		(r->action.flags & MOTOR_FLAG_WAIT));
}

int pctl_run(const struct pctl_axes *a, const struct pctl_request *r, const struct pctl_output *o)
{
	const struct pctl_backend *b = &a->axis[0];
	struct motor_info info;
	struct motor_status st;
	struct motor_limit limit = r->limit;
	int e = 0;

	// Checked before any ioctl, so a movement whose end could not be waited for is never started.
	if (needs_events(r) && !a->events)
		return refused(o, a->name[0], r->name, ENOSYS);
	memset(&info, 0, sizeof(info));
	memset(&st, 0, sizeof(st));
	switch (r->kind) {
	case PCTL_INFO:
		e = b->ioctl(b->ctx, MOTOR_IOC_GET_INFO, &info);
		if (e == 0)
			pctl_print_info(o->out, a->name[0], &info, o->json);
		break;
	case PCTL_STATUS:
		e = b->ioctl(b->ctx, MOTOR_IOC_GET_INFO, &info);
		// The geometry is read too, because the angle printed for a position is worked out from
		// it.
		if (e == 0)
			e = b->ioctl(b->ctx, MOTOR_IOC_GET_STATUS, &st);
		if (e == 0)
			pctl_print_status(o->out, a->name[0], &info, &st, o->json);
		break;
	case PCTL_LIMIT:
		e = b->ioctl(b->ctx, MOTOR_IOC_SET_LIMIT, &limit);
		break;
	case PCTL_ACTION:
		return run_action(a, r, o);
	case PCTL_DUMP:
		e = b->ioctl(b->ctx, MOTOR_IOC_DUMP, NULL);
		break;
	case PCTL_WAIT:
		return wait_for_rest(a, r, o);
	case PCTL_GOTO:
		// run_goto() has printed its own errors and returns an exit status, not an errno, so it
		// must not reach refused() below.
		e = run_goto(a, r, o);
		fflush(o->out);
		return e;
	case PCTL_EVENTS:
		return run_events(a, r, o);
	}
	// Results are flushed before an error line is written to the other stream.
	fflush(o->out);
	return e < 0 ? refused(o, a->name[0], r->name, -e) : 0;
}
