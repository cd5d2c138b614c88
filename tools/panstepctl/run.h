/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* Runs a parsed request against one or both axes through a backend: the real nodes or a
 * simulation. */
#ifndef PANSTEPCTL_RUN_H
#define PANSTEPCTL_RUN_H

#include "command.h"
#include "core/motor_model.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One axis. */
struct pctl_backend {
	/* One ioctl on the axis: 0 or a negative errno. record may be null (MOTOR_IOC_DUMP). */
	int (*ioctl)(void *ctx, unsigned int cmd, void *record);
	/*
	 * The axis's configuration as the module was loaded: model, gears, speed limit and
	 * ramp switch, as goto needs them. 0 or a negative errno; null when not known.
	 */
	int (*config)(void *ctx, struct motor_config *cfg);
	void *ctx;
};

/* The events of the axes, as read() on their nodes gives them. */
struct pctl_events {
	/*
	 * Waits up to timeout_ms (-1: no bound) for the next event of an axis: 1 with the
	 * axis's index and the record, 0 on time-out, or a negative errno (EINTR: a signal).
	 */
	int (*next)(void *ctx, int timeout_ms, int *axis, struct motor_event *ev);
	/* The events' clock (CLOCK_MONOTONIC) now, in ns. */
	unsigned long long (*now_ns)(void *ctx);
	void *ctx;
};

/* What a request runs on: one axis, or pan and tilt (goto, events of both). */
struct pctl_axes {
	int count;
	const char *name[2]; /* device names for messages */
	struct pctl_backend axis[2];
	/* opened before the request runs; null: wait, --wait and events are refused (ENOSYS) */
	const struct pctl_events *events;
	/* goto: waits ns between the two movements' starts; null: both start at once */
	void (*delay)(void *ctx, unsigned long long ns);
	void *delay_ctx;
};

struct pctl_output {
	FILE *out;	  /* results */
	FILE *err;	  /* error messages */
	const char *prog; /* first word of an error message */
	int json;
};

/*
 * Runs the request; prints what it reads to out, and a failure as
 * "PROG: DEVICE: COMMAND: system message" to err. Returns the exit status:
 * 0, or 1 when the driver refused. A movement's --wait and the wait command
 * wait for the axis's event (no polling); events runs until count events
 * came, or for ever.
 */
int pctl_run(const struct pctl_axes *axes, const struct pctl_request *r,
	     const struct pctl_output *o);

#ifdef __cplusplus
}
#endif

#endif
