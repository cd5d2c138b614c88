/*
 * The control socket: a local datagram socket; each datagram is one command, each reply a
 * datagram back to the sender's address. The loop calls on_command when one is waiting.
 *   preset NAME     go to a preset (replies "moving ..." now, "arrived ..." at the arrival)
 *   goto PAN TILT   go to angles in degrees (the same replies)
 *   presets         the presets
 *   status          both positions
 *   quit            ends the daemon
 */
#include "ptzd.h"

#include <cambase/inet.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int control_fd = -1;
static char control_path[108];

extern struct ptzd_preset ptzd_presets[];
extern int ptzd_preset_count;

void ptzd_reply(const void *client, unsigned client_len, const char *fmt, ...)
{
	char text[PTZD_REPLY_MAX];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	printf("ptzd: %s\n", text);
	if (client_len && sendto(control_fd, text, strlen(text), MSG_DONTWAIT,
				 (const struct sockaddr *)client, client_len) < 0)
		perror("ptzd: reply");
}

static void run_preset(const char *name, const void *client, unsigned len)
{
	int i;

	for (i = 0; i < ptzd_preset_count; i++)
		if (strcmp(ptzd_presets[i].name, name) == 0) {
			ptzd_goto(name, ptzd_presets[i].pan, ptzd_presets[i].tilt, client, len);
			return;
		}
	ptzd_reply(client, len, "error no preset \"%s\"", name);
}

static void list_presets(const void *client, unsigned len)
{
	char text[PTZD_REPLY_MAX] = "presets:";
	size_t used = strlen(text);
	int i;

	for (i = 0; i < ptzd_preset_count && used < sizeof(text); i++)
		used += (size_t)snprintf(text + used, sizeof(text) - used, " %s (%.1f, %.1f)",
					 ptzd_presets[i].name, ptzd_presets[i].pan,
					 ptzd_presets[i].tilt);
	ptzd_reply(client, len, "%s", text);
}

static void on_command(int fd)
{
	struct sockaddr_un from;
	socklen_t len = sizeof(from);
	char cmd[128], word[32], arg[64], extra[2];
	double pan, tilt;
	ssize_t n =
	    recvfrom(fd, cmd, sizeof(cmd) - 1, MSG_DONTWAIT, (struct sockaddr *)&from, &len);
	int words;

	if (n < 0)
		return;
	cmd[n] = '\0';
	words = sscanf(cmd, "%31s %63s %1s", word, arg, extra);
	if (words == 2 && strcmp(word, "preset") == 0) {
		run_preset(arg, &from, len);
	} else if (sscanf(cmd, "goto %lf %lf %1s", &pan, &tilt, extra) == 2) {
		ptzd_goto("goto", pan, tilt, &from, len);
	} else if (words == 1 && strcmp(word, "presets") == 0) {
		list_presets(&from, len);
	} else if (words == 1 && strcmp(word, "status") == 0) {
		char text[PTZD_REPLY_MAX];
		if (ptzd_positions(text, sizeof(text)) == 0)
			ptzd_reply(&from, len, "status %s", text);
		else
			ptzd_reply(&from, len, "error status");
	} else if (words == 1 && strcmp(word, "quit") == 0) {
		ptzd_reply(&from, len, "bye");
		exit(0);
	} else {
		ptzd_reply(&from, len, "error unknown command \"%s\"", cmd);
	}
}

static void remove_control_path(void)
{
	unlink(control_path);
}

int ptzd_control_start(const char *path)
{
	struct sockaddr_un addr;

	memset(&addr, 0, sizeof(addr));
	addr.sun_family = AF_UNIX;
	if (strlen(path) >= sizeof(addr.sun_path)) {
		fprintf(stderr, "ptzd: socket path too long: %s\n", path);
		return -1;
	}
	snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path);
	snprintf(control_path, sizeof(control_path), "%s", path);
	control_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	unlink(path); /* a socket file left by an earlier run */
	if (control_fd < 0 || bind(control_fd, (struct sockaddr *)&addr, sizeof(addr)) < 0) {
		perror("ptzd: control socket");
		return -1;
	}
	atexit(remove_control_path);
	return inet_add_socket(control_fd, on_command, NULL, NULL) < 0 ? -1 : 0;
}
