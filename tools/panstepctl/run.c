/* Executes a request: the ioctl commands it needs, the polling of wait, the printing. */
#include "run.h"

#include "axis_format.h"

#include <errno.h>
#include <string.h>

/* err is the positive errno. The result is the exit status for a refusal, so callers can return it
   directly. ENOTTY is the usual answer of a file that does not know the ioctl, hence the hint. */
static int refused(const struct pctl_output *o, const char *device, const char *what, int err)
{
	fprintf(o->err, "%s: %s: %s: %s%s\n", o->prog, device, what, strerror(err),
		err == ENOTTY ? " (not a panstep axis node?)" : "");
	return 1;
}

static int wait_for_rest(const struct pctl_backend *b, const char *device,
			 const struct pctl_request *r, const struct pctl_output *o)
{
	struct motor_status st;
	int e;

	/* Reads before it sleeps, so an axis at rest returns at once. There is no time limit: the loop
	   ends when both flags are clear or the ioctl fails. */
	for (;;) {
		memset(&st, 0, sizeof(st));
		e = b->ioctl(b->ctx, MOTOR_IOC_GET_STATUS, &st);
		if (e < 0)
			return refused(o, device, r->name, -e);
		if (!st.is_rotating && !st.is_calibrating)
			return 0;
		b->sleep_ms(b->ctx, PCTL_WAIT_POLL_MS);
	}
}

int pctl_run(const struct pctl_backend *b, const char *device, const struct pctl_request *r,
	     const struct pctl_output *o)
{
	struct motor_info info;
	struct motor_status st;
	/* Copies, because r is const and the backend takes a writable record. */
	struct motor_limit limit = r->limit;
	struct motor_action action = r->action;
	int e = 0;

	memset(&info, 0, sizeof(info));
	memset(&st, 0, sizeof(st));
	switch (r->kind) {
	case PCTL_INFO:
		e = b->ioctl(b->ctx, MOTOR_IOC_GET_INFO, &info);
		if (e == 0)
			pctl_print_info(o->out, device, &info, o->json);
		break;
	case PCTL_STATUS:
		e = b->ioctl(b->ctx, MOTOR_IOC_GET_INFO, &info);
		/* The geometry in info is needed to turn steps into degrees. If either read fails, nothing
		   is printed and e keeps that error. */
		if (e == 0)
			e = b->ioctl(b->ctx, MOTOR_IOC_GET_STATUS, &st);
		if (e == 0)
			pctl_print_status(o->out, device, &info, &st, o->json);
		break;
	case PCTL_LIMIT:
		e = b->ioctl(b->ctx, MOTOR_IOC_SET_LIMIT, &limit);
		break;
	case PCTL_ACTION:
		e = b->ioctl(b->ctx, MOTOR_IOC_ACTION, &action);
		break;
	case PCTL_DUMP:
		e = b->ioctl(b->ctx, MOTOR_IOC_DUMP, NULL);
		break;
	case PCTL_WAIT:
		return wait_for_rest(b, device, r, o);
	}
	fflush(o->out);
	return e < 0 ? refused(o, device, r->name, -e) : 0;
}
