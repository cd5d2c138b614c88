/* ptzd send: one command to the daemon, then its replies until the last one for it. */
#include "ptzd.h"

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* Replies after which another one follows for the same command. */
static int more_follows(const char *reply)
{
	return strncmp(reply, "moving ", 7) == 0;
}

int ptzd_client(const char *path, const char *command)
{
	struct sockaddr_un me, daemon;
	char reply[PTZD_REPLY_MAX + 1];
	int fd, status = 1;
	ssize_t n;

	memset(&me, 0, sizeof(me));
	memset(&daemon, 0, sizeof(daemon));
	me.sun_family = daemon.sun_family = AF_UNIX;
	snprintf(me.sun_path, sizeof(me.sun_path), "/tmp/ptzd-client-%d", (int)getpid());
	snprintf(daemon.sun_path, sizeof(daemon.sun_path), "%s", path);
	fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	unlink(me.sun_path);
	if (fd < 0 || bind(fd, (struct sockaddr *)&me, sizeof(me)) < 0 ||
	    sendto(fd, command, strlen(command), 0, (struct sockaddr *)&daemon, sizeof(daemon)) <
		0) {
		perror("ptzd send");
		goto out;
	}
	for (;;) {
		struct pollfd p = {fd, POLLIN, 0};
		/* a movement across the whole range takes seconds; two minutes is ample */
		if (poll(&p, 1, 120000) != 1) {
			fprintf(stderr, "ptzd send: no reply\n");
			goto out;
		}
		n = recv(fd, reply, sizeof(reply) - 1, 0);
		if (n < 0) {
			perror("ptzd send");
			goto out;
		}
		reply[n] = '\0';
		printf("%s\n", reply);
		if (!more_follows(reply))
			break;
	}
	status = strncmp(reply, "error", 5) == 0 ? 1 : 0;
out:
	if (fd >= 0)
		close(fd);
	unlink(me.sun_path);
	return status;
}
