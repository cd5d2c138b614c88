/*
 * ptzd: an example pan/tilt daemon on libcambase's event loop and the panstep driver.
 *
 *   ptzd [--socket PATH] [--presets FILE]   the daemon (default /tmp/ptzd.sock, no presets)
 *   ptzd [--socket PATH] send COMMAND...    one command to it, printing the replies
 *
 * The daemon's main thread becomes the loop thread: after the set-up every callback (the
 * control socket, the axis nodes' events, the timer that starts the second axis) runs there.
 */
#include "ptzd.h"

#include <cambase/inet.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct ptzd_preset ptzd_presets[PTZD_MAX_PRESETS];
int ptzd_preset_count;

static int usage(void)
{
	fprintf(stderr, "usage: ptzd [--socket PATH] [--presets FILE]\n"
			"       ptzd [--socket PATH] send COMMAND...\n");
	return 2;
}

int main(int argc, char **argv)
{
	const char *socket_path = "/tmp/ptzd.sock", *presets = NULL;
	char why[160], command[128] = "";
	int i;

	setvbuf(stdout, NULL, _IOLBF, 0);
	for (i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
			socket_path = argv[++i];
		} else if (strcmp(argv[i], "--presets") == 0 && i + 1 < argc) {
			presets = argv[++i];
		} else if (strcmp(argv[i], "send") == 0 && i + 1 < argc) {
			for (i++; i < argc; i++)
				snprintf(command + strlen(command),
					 sizeof(command) - strlen(command), "%s%s",
					 *command ? " " : "", argv[i]);
			return ptzd_client(socket_path, command);
		} else {
			return usage();
		}
	}
	if (presets) {
		ptzd_preset_count =
		    ptzd_read_presets(presets, ptzd_presets, PTZD_MAX_PRESETS, why, sizeof(why));
		if (ptzd_preset_count < 0) {
			fprintf(stderr, "ptzd: %s\n", why);
			return 1;
		}
	}

	if (inet_init() != 0 || ptzd_axes_start() != 0 || ptzd_control_start(socket_path) != 0)
		return 1;
	printf("ptzd: %d presets, commands on %s\n", ptzd_preset_count, socket_path);
	inet_start_loop();
	return 1; /* not reached: the loop never returns */
}
