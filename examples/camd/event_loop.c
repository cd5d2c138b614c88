// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Event loop section: a repeating timer that deletes itself from its own callback, and the
 * daemon's control socket, whose commands a socket callback answers on the loop thread.
 *
 * The main thread only adds and deletes entries; the loop thread runs the callbacks, one at a
 * time, with the registry's lock held. What the callbacks share with the main thread goes
 * through a notice (mutex and condition variable). The callbacks never hold a lock of the
 * daemon's while the main thread could be waiting for the registry with it held.
 */
#include "camd.h"

#include "line_log.h"

#include <cambase/inet.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define HEARTBEAT_MS 100
#define HEARTBEATS 3

struct heartbeat {
	struct notice stopped; /* raised when the timer has deleted itself */
	int handle;	       /* under stopped.lock: known only once inet_add_ returned */
	int beats;	       /* loop thread only */
};

static struct heartbeat heartbeat;

static void on_heartbeat(void *user_data)
{
	struct heartbeat *hb = user_data;
	int handle;

	if (++hb->beats < HEARTBEATS)
		return;
	pthread_mutex_lock(&hb->stopped.lock);
	handle = hb->handle;
	pthread_mutex_unlock(&hb->stopped.lock);
	/* Deleting from the timer's own callback is safe: the loop frees it on its next walk. */
	if (handle >= 0 && inet_del_timer(handle) == 0)
		notice_raise(&hb->stopped);
}

/* The control socket's callback: the loop calls it when a command datagram is waiting. */
static void on_control(int fd)
{
	char command[64], reply[96];
	ssize_t n = recv(fd, command, sizeof(command) - 1, 0);

	if (n <= 0)
		return;
	command[n] = '\0';
	if (strcmp(command, "status") == 0)
		snprintf(reply, sizeof(reply), "camd ok, %d heartbeats", heartbeat.beats);
	else
		snprintf(reply, sizeof(reply), "unknown command \"%s\"", command);
	/* a client that does not read its replies loses them; the loop never waits for it */
	if (send(fd, reply, strlen(reply), MSG_DONTWAIT) < 0)
		line_log("camd: control reply: %s", strerror(errno));
}

/* Sends a command on the client end and waits up to 5 s for the answer. */
static int ask(int fd, const char *command, char *reply, size_t size)
{
	struct pollfd p = {fd, POLLIN, 0};
	ssize_t n;

	if (send(fd, command, strlen(command), 0) < 0 || poll(&p, 1, 5000) != 1)
		return -1;
	n = recv(fd, reply, size - 1, 0);
	if (n < 0)
		return -1;
	reply[n] = '\0';
	return 0;
}

int camd_event_loop(void)
{
	int control[2], socket_handle, handle, ok = 1;
	char reply[96] = "", expected[96];

	camd_section("Event loop: timers and a socket callback, all run by one loop thread");
	printf("the loop runs on a thread of its own; the main thread adds and deletes entries\n");

	/* The daemon's control socket; the loop watches one end, a client talks on the other. */
	if (socketpair(AF_UNIX, SOCK_DGRAM, 0, control) != 0)
		return -1;
	socket_handle = inet_add_socket(control[0], on_control, NULL, NULL);

	/*
	 * Adding a timer wakes the loop at once (adding a socket does not), so the loop also
	 * watches the control socket from here on, not only after its current wait of up to 1 s.
	 */
	notice_init(&heartbeat.stopped);
	heartbeat.handle = -1;
	handle = inet_add_high_precision_timer(on_heartbeat, &heartbeat, HEARTBEAT_MS,
					       INET_TIMER_REPEAT);
	pthread_mutex_lock(&heartbeat.stopped.lock);
	heartbeat.handle = handle;
	pthread_mutex_unlock(&heartbeat.stopped.lock);
	ok &= socket_handle >= 0 && handle >= 0;

	if (ok && notice_wait(&heartbeat.stopped, 1, 5000) == 0)
		printf("heartbeat: a repeating %d ms timer ran %d times, then deleted itself from "
		       "its own callback\n",
		       HEARTBEAT_MS, heartbeat.beats);
	else
		ok = 0;

	if (ok && ask(control[1], "status", reply, sizeof(reply)) == 0)
		printf(
		    "control socket: the main thread sent \"status\"; the loop's socket callback "
		    "answered \"%s\"\n",
		    reply);
	else
		ok = 0;
	snprintf(expected, sizeof(expected), "camd ok, %d heartbeats", HEARTBEATS);
	ok &= strcmp(reply, expected) == 0;

	/* Delete the entry first, then close: the registry never closes a descriptor. */
	inet_del_socket(socket_handle);
	close(control[0]);
	close(control[1]);
	if (ok)
		notice_destroy(&heartbeat.stopped); /* the timer is gone: nothing uses it now */
	return ok ? 0 : -1;
}
