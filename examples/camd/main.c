// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * camd: an example daemon on libcambase. It starts the event loop on a thread of its own, runs
 * its sections in turn, prints what each shows and ends the process (the loop thread never
 * returns).
 *
 *   camd [--private-net]
 *
 * --private-net: run in a network namespace of its own with only loopback (demo only, see
 * private_net.c), which lets the DNS section run without sending anything off the machine.
 */
#include "camd.h"

#include <stdio.h>
#include <string.h>

static const struct {
	const char *name;
	int (*run)(void);
} sections[] = {
    {"event loop", camd_event_loop},
    {"DNS", camd_dns},
    {"ring buffer", camd_frames},
    {"arming schedule", camd_schedule},
    {"text", camd_text},
    {"regions", camd_privacy_mask},
    {"audio", camd_audio},
    {"network settings", camd_settings},
};

#define SECTIONS (sizeof(sections) / sizeof(sections[0]))

void camd_section(const char *what)
{
	printf("\n== %s ==\n", what);
}

int main(int argc, char **argv)
{
	char why[160];
	size_t i, failed = 0;

	/* The library prints its few messages on stdout too: keep both in order when piped. */
	setvbuf(stdout, NULL, _IOLBF, 0);
	if (argc > 2 || (argc == 2 && strcmp(argv[1], "--private-net") != 0)) {
		fprintf(stderr, "usage: %s [--private-net]\n", argv[0]);
		return 2;
	}
	printf("camd: an example daemon on libcambase (examples/camd)\n");
	if (argc == 2 && private_net_enter(why, sizeof(why)) != 0)
		printf("no private network namespace: %s\n", why);

	if (camd_loop_start() != 0) {
		printf("camd: the event loop did not start\n");
		return 1;
	}
	for (i = 0; i < SECTIONS; i++) {
		if (sections[i].run() == 0)
			continue;
		printf("-- %s: DID NOT BEHAVE AS EXPECTED\n", sections[i].name);
		failed++;
	}
	if (failed)
		printf("\ncamd: %zu of %zu sections did not behave as expected\n", failed,
		       SECTIONS);
	else
		printf("\ncamd: all %zu sections behaved as expected\n", SECTIONS);
	return failed ? 1 : 0; /* exit removes the loop's wake-up socket */
}
