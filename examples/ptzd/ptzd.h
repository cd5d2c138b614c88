/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * ptzd: an example pan/tilt daemon that uses both deliverables. libcambase's event loop runs
 * everything on one thread: the control socket and its connections, both axis nodes (their
 * events: read() and poll() on the panstep driver's nodes), the timer that starts the second
 * axis of a movement, and the stop signals. Nothing on the loop waits: the axes are moved
 * with the driver's action ioctl (which never waits for the driver's lock), their positions
 * come from the events the nodes report, and log lines go through a bounded writer thread.
 */
#ifndef PTZD_H
#define PTZD_H

#include <panstep.h>
#include <stddef.h>

#define PTZD_MAX_PRESETS 32
#define PTZD_NAME_MAX 31     /* characters of a preset's name */
#define PTZD_ANGLE_MAX 3600  /* degrees either way: a preset's angles beyond are refused */
#define PTZD_COMMAND_MAX 127 /* bytes of a command; a longer one is refused */
/* the longest reply: "presets:" and every preset at its longest */
#define PTZD_REPLY_MAX 2048
#define PTZD_DEFAULT_SOCKET "/run/ptzd/ptzd.sock"

struct ptzd_preset {
	char name[PTZD_NAME_MAX + 1];
	double pan, tilt; /* degrees */
	int line;	  /* in the file, for messages */
};

/* refuse.c: writes the reason into why (whylen bytes) and returns -1. */
int ptzd_refuse(char *why, size_t whylen, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/*
 * presets.c: "NAME PAN TILT" a line, '#' starts a comment. The whole file is checked before
 * anything is taken: every preset, or -1 with "FILE:LINE: why" (the first bad line) in why.
 * Only a regular file is read.
 */
int ptzd_read_presets(const char *path, struct ptzd_preset *out, int max, char *why, size_t whylen);

/*
 * control_path.c: the socket's path made ready for bind. The lock (PATH.lock) is taken first:
 * another ptzd holding it ends this one. A socket left at the path is removed only when
 * nothing answers on it; anything else there (a file, a directory, a link, a live socket) is
 * left alone and refused. 0, or -1 with why. The default path's directory is made (0750).
 */
int ptzd_claim_path(const char *path, int make_dir, int gid, char *why, size_t whylen);
/* Called once the socket is bound: the file that ptzd_release_path removes. */
void ptzd_claim_bound(void);
/* Removes the socket and the lock (at exit; only what this process made). */
void ptzd_release_path(void);

/* control.c: the control socket at path (mode 0660, group gid when not -1). 0 or -1. */
int ptzd_control_start(const char *path, int gid);
/* 0 for no client: the line is only logged. */
typedef unsigned ptzd_client_id;
/* Sends a reply to the client (when it is still connected) and logs it with its uid. */
void ptzd_reply(ptzd_client_id client, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* commands.c: one command from a client whose credentials are known. */
void ptzd_command(ptzd_client_id client, unsigned uid, const char *cmd);

extern struct ptzd_preset ptzd_presets[PTZD_MAX_PRESETS];
extern int ptzd_preset_count;

/*
 * axes.c: both axis nodes opened and watched by the loop; an axis found moving is stopped
 * (see README). 0 or -1 with the reason logged.
 */
int ptzd_axes_start(void);
/* 0 when both angles have a step position on their axis, else -1 with why. */
int ptzd_check_angles(double pan, double tilt, char *why, size_t whylen);
/*
 * Moves both axes to the angles, ending together; the reply goes to the client now (the
 * plan) and again at the end (from the axes' events). 0, or -1 after an error reply.
 */
int ptzd_goto(const char *what, double pan, double tilt, ptzd_client_id client);
/* "x-motor S steps (D degrees), y-motor ..." from the last events into buf. */
void ptzd_positions(char *buf, size_t len);
/* The client whose movement is under way (not closed for room), or 0. */
ptzd_client_id ptzd_moving_client(void);

/* client.c: sends one command to the daemon at path and prints the replies. Exit status. */
int ptzd_client(const char *path, const char *command);

#endif
