/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* panstepctl's command line as a request: parsed from words, independent of any device. */
#ifndef PANSTEPCTL_COMMAND_H
#define PANSTEPCTL_COMMAND_H

#include <panstep.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum pctl_kind {
	PCTL_INFO,   /* MOTOR_IOC_GET_INFO */
	PCTL_STATUS, /* MOTOR_IOC_GET_INFO + MOTOR_IOC_GET_STATUS */
	PCTL_LIMIT,  /* MOTOR_IOC_SET_LIMIT */
	PCTL_ACTION, /* MOTOR_IOC_ACTION */
	PCTL_DUMP,   /* MOTOR_IOC_DUMP */
	PCTL_WAIT,   /* until the axis is at rest: the status, then its events */
	PCTL_GOTO,   /* both axes to a position each, ending together */
	PCTL_EVENTS, /* the events of one or both axes as they come */
};

struct pctl_request {
	enum pctl_kind kind;
	const char *name; /* the command word, for messages */
	struct motor_limit limit;
	struct motor_action action;
	/* goto: pan and tilt targets, in steps, or in degrees with deg */
	int deg;
	long goto_steps[2];
	double goto_deg[2];
	/* events: stop after this many (0: never) */
	long count;
};

/* What a whole command line asked for. */
struct pctl_args {
	const char *device; /* null when not asked for, not given, or both axes */
	int json;
	int help;
	int version;
	struct pctl_request request;
};

/*
 * Parses argv[0..argc-1]: options anywhere, then the positional words
 * [DEVICE] COMMAND [ARG...] (DEVICE only when want_device; goto, and events
 * for both axes, stand without one). A word that is a
 * negative number is an argument, not an option; "--" ends the options.
 * With --help or --version nothing else is required. Returns 0, or -1 with
 * a one-line reason in err.
 */
int pctl_parse(int argc, char *const argv[], int want_device, struct pctl_args *out, char *err,
	       size_t errlen);

/* Whether word names a command (info, status, move-to, ...). */
int pctl_is_command(const char *word);

#ifdef __cplusplus
}
#endif

#endif
