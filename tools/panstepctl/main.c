// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* panstepctl: one command on one axis node of the panstep driver, or on both. */
#include "command.h"
#include "node_events.h"
#include "run.h"
#include "usage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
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

/* The parameter prefix of each node the module registers. */
static const struct {
	const char *node;
	const char *params;
} node_params[] = {
    {"x-motor", "CONFIG_X_MOTOR_"},
    {"y-motor", "CONFIG_Y_MOTOR_"},
};

/* Writes the node's path and the name messages use for it; the path's length, which does not fit
 * when it is len or more. */
static size_t resolve_device(const char *word, char *path, size_t len, const char **name)
{
	size_t i;
	int n;

	*name = word;
	if (strchr(word, '/')) {
		n = snprintf(path, len, "%s", word);
	} else {
		for (i = 0; i < sizeof(axis_names) / sizeof(axis_names[0]); i++)
			if (strcmp(word, axis_names[i].word) == 0)
				*name = axis_names[i].node;
		n = snprintf(path, len, "/dev/%s", *name);
	}
	return n < 0 ? len : (size_t)n;
}

static const char *params_of(const char *name)
{
	size_t i;

	for (i = 0; i < sizeof(node_params) / sizeof(node_params[0]); i++)
		if (strcmp(name, node_params[i].node) == 0)
			return node_params[i].params;
	return NULL;
}

static void delay_ns(void *ctx, unsigned long long ns)
{
	struct timespec ts = {(time_t)(ns / 1000000000ULL), (long)(ns % 1000000000ULL)};

	(void)ctx;
	while (nanosleep(&ts, &ts) < 0 && errno == EINTR)
		;
}

/* Opens the node a word names (read-only, as the driver requires): 0, or prints why not. */
static int open_node(const char *word, struct pctl_node *node, const char **name)
{
	char path[4096];

	node->fd = -1;
	node->params = NULL;
	/* a cut name would open another file than the one asked for */
	size_t need = resolve_device(word, path, sizeof(path), name);
	if (need >= sizeof(path)) {
		fprintf(stderr, "panstepctl: device path too long (%zu bytes, at most %zu)\n", need,
			sizeof(path) - 1);
		return -1;
	}
	node->fd = open(path, O_RDONLY | O_CLOEXEC);
	node->params = params_of(*name);
	if (node->fd < 0) {
		fprintf(stderr, "panstepctl: %s: open %s: %s\n", *name, path, strerror(errno));
		return -1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	static const char *const both[2] = {"x", "y"};
	struct pctl_args args;
	struct pctl_output o = {stdout, stderr, "panstepctl", 0};
	struct pctl_axes axes;
	struct pctl_node nodes[2];
	struct pctl_events events;
	char err[160];
	int i, status = EXIT_REFUSED;

	if (pctl_parse(argc - 1, argv + 1, 1, &args, err, sizeof(err)) < 0) {
		fprintf(stderr, "panstepctl: %s\n", err);
		pctl_usage_hint(stderr);
		return EXIT_USAGE;
	}
	if (args.help) {
		pctl_usage(stdout);
		return 0;
	}
	if (args.version) {
		printf("panstepctl %s\n", PANSTEPCTL_VERSION);
		return 0;
	}

	memset(&axes, 0, sizeof(axes));
	axes.count = args.device ? 1 : 2;
	for (i = 0; i < axes.count; i++) {
		if (open_node(args.device ? args.device : both[i], &nodes[i], &axes.name[i]) < 0)
			goto out;
		pctl_node_backend(&nodes[i], &axes.axis[i]);
	}
	pctl_node_events(nodes, axes.count, &events);
	axes.events = &events;
	axes.delay = delay_ns;
	o.json = args.json;
	status = pctl_run(&axes, &args.request, &o);
	if (fflush(stdout) != 0) {
		fprintf(stderr, "panstepctl: standard output: %s\n", strerror(errno));
		status = EXIT_REFUSED;
	}
out:
	while (--i >= 0)
		close(nodes[i].fd);
	return status;
}
