/*
 * ptzd: an example pan/tilt daemon that uses both deliverables. libcambase's event loop runs
 * everything on one thread: the control socket, both axis nodes (their events: read() and
 * poll() on the panstep driver's nodes), and the timer that starts the second axis of a
 * movement. The axes are driven through the driver's ioctls; nothing on the loop blocks.
 */
#ifndef PTZD_H
#define PTZD_H

#include <panstep.h>
#include <stddef.h>

#define PTZD_MAX_PRESETS 32
#define PTZD_REPLY_MAX 256

struct ptzd_preset {
	char name[32];
	double pan, tilt; /* degrees */
};

/* presets.c: "NAME PAN TILT" a line, '#' starts a comment. Count, or -1 with why. */
int ptzd_read_presets(const char *path, struct ptzd_preset *out, int max, char *why, size_t whylen);

/* control.c: the control socket at path, watched by the loop. 0 or -1 (perror). */
int ptzd_control_start(const char *path);
/* Sends a reply datagram to the client that sent the command being answered. */
void ptzd_reply(const void *client, unsigned client_len, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* axes.c: both axis nodes opened and watched by the loop. 0 or -1 with the reason printed. */
int ptzd_axes_start(void);
/*
 * Moves both axes to the angles, ending together; the reply goes to the client now (the
 * plan) and again at the arrival (from the axes' events). 0, or -1 after an error reply.
 */
int ptzd_goto(const char *what, double pan, double tilt, const void *client, unsigned client_len);
/* "x-motor S steps (D degrees), y-motor ..." into buf. 0 or -1. */
int ptzd_positions(char *buf, size_t len);

/* client.c: sends one command to the daemon at path and prints the replies. Exit status. */
int ptzd_client(const char *path, const char *command);

#endif
