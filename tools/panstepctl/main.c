/* panstepctl: one command on one axis node of the panstep driver. */
#include "command.h"
#include "run.h"
#include "usage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

/* EXIT_REFUSED also covers a node that cannot be opened, and equals the 1 that pctl_run returns. */
enum { EXIT_REFUSED = 1, EXIT_USAGE = 2 };

static const struct {
	const char *word;
	const char *node;
} axis_names[] = {
    {"x", "x-motor"},
    {"pan", "x-motor"},
    {"y", "y-motor"},
    {"tilt", "y-motor"},
};

/* The node's path and the name messages use for it. */
static void resolve_device(const char *word, char *path, size_t len, const char **name)
{
	size_t i;

	*name = word;
	/* A word with a slash is the path itself; any other goes under /dev after the aliases: "pan"
	   gives /dev/x-motor, and an unlisted "foo" gives /dev/foo. */
	if (strchr(word, '/')) {
		snprintf(path, len, "%s", word);
		return;
	}
	for (i = 0; i < sizeof(axis_names) / sizeof(axis_names[0]); i++)
		if (strcmp(word, axis_names[i].word) == 0)
			*name = axis_names[i].node;
	snprintf(path, len, "/dev/%s", *name);
}

static int node_ioctl(void *ctx, unsigned int cmd, void *record)
{
	int fd = *(int *)ctx;

	/* The backend contract wants a negative errno, where ioctl() returns -1 and sets errno. */
	return ioctl(fd, cmd, record) < 0 ? -errno : 0;
}

static void node_sleep_ms(void *ctx, unsigned int ms)
{
	struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};

	(void)ctx;
	/* A signal ends nanosleep early with the remaining time stored in ts, so the loop sleeps just
	   the rest instead of starting over. */
	while (nanosleep(&ts, &ts) < 0 && errno == EINTR)
		;
}

int main(int argc, char **argv)
{
	struct pctl_args args;
	struct pctl_output o = {stdout, stderr, "panstepctl", 0};
	struct pctl_backend b = {node_ioctl, node_sleep_ms, NULL};
	char err[160], path[4096];
	const char *name;
	int fd, status;

	if (pctl_parse(argc - 1, argv + 1, 1, &args, err, sizeof(err)) < 0) {
		fprintf(stderr, "panstepctl: %s\n", err);
		pctl_usage_hint(stderr);
		return EXIT_USAGE;
	}
	/* Comes before the device is resolved, since --help and --version parse without a device word
	   and args.device may then be null. */
	if (args.help) {
		pctl_usage(stdout);
		return 0;
	}
	if (args.version) {
		printf("panstepctl %s\n", PANSTEPCTL_VERSION);
		return 0;
	}

	resolve_device(args.device, path, sizeof(path), &name);
	/* Read-only, because the driver refuses an open with write access; even the moves go through
	   ioctl. */
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		fprintf(stderr, "panstepctl: %s: open %s: %s\n", name, path, strerror(errno));
		return EXIT_REFUSED;
	}
	o.json = args.json;
	b.ctx = &fd;
	status = pctl_run(&b, name, &args.request, &o);
	close(fd);
	if (fflush(stdout) != 0) {
		fprintf(stderr, "panstepctl: standard output: %s\n", strerror(errno));
		return EXIT_REFUSED;
	}
	return status;
}
