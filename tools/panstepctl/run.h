/* Runs a parsed request against an axis through a backend: the real node or a simulation. */
#ifndef PANSTEPCTL_RUN_H
#define PANSTEPCTL_RUN_H

#include "command.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct pctl_backend {
	/* One ioctl on the axis: 0 or a negative errno. record may be null (MOTOR_IOC_DUMP). */
	int (*ioctl)(void *ctx, unsigned int cmd, void *record);
	void (*sleep_ms)(void *ctx, unsigned int ms);
	void *ctx;
};

struct pctl_output {
	FILE *out;	  /* results */
	FILE *err;	  /* error messages */
	const char *prog; /* first word of an error message */
	int json;
};

/* How often the wait command reads the status. */
#define PCTL_WAIT_POLL_MS 10

/*
 * Runs the request; prints what it reads to out, and a failure as
 * "PROG: DEVICE: COMMAND: system message" to err. Returns the exit status:
 * 0, or 1 when the driver refused.
 */
int pctl_run(const struct pctl_backend *b, const char *device, const struct pctl_request *r,
	     const struct pctl_output *o);

#ifdef __cplusplus
}
#endif

#endif
