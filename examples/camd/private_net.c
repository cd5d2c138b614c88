// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Demo only, not something a daemon on the device does: a network namespace of the process's
 * own with nothing but loopback.
 *
 * The library's resolver sends every query also to its two built-in public resolvers
 * (114.114.114.114 and 8.8.8.8). In a namespace that has only lo those datagrams have no route
 * and cannot leave the machine, so the DNS section runs against the demo's own responder on
 * 127.0.0.1 without touching the internet. Root makes the namespace directly; another user
 * only inside a user namespace of its own, where the kernel allows that.
 */
#define _GNU_SOURCE /* unshare */

#include "camd.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static int write_text(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	ssize_t n;

	if (fd < 0)
		return -1;
	n = write(fd, text, strlen(text));
	close(fd);
	return n == (ssize_t)strlen(text) ? 0 : -1;
}

/* Unprivileged: a user namespace in which this user is root, owning a new network namespace. */
static int unshare_as_user(void)
{
	char map[32];
	unsigned uid = (unsigned)getuid(), gid = (unsigned)getgid();

	if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
		return -1;
	snprintf(map, sizeof(map), "0 %u 1", uid);
	if (write_text("/proc/self/uid_map", map) != 0)
		return -1;
	snprintf(map, sizeof(map), "0 %u 1", gid);
	if (write_text("/proc/self/setgroups", "deny") != 0 ||
	    write_text("/proc/self/gid_map", map) != 0)
		return -1;
	return 0;
}

static int bring_up_lo(void)
{
	struct ifreq ifr;
	int fd = socket(AF_INET, SOCK_DGRAM, 0), rc = -1;

	if (fd < 0)
		return -1;
	memset(&ifr, 0, sizeof(ifr));
	strcpy(ifr.ifr_name, "lo");
	if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
		ifr.ifr_flags |= IFF_UP;
		rc = ioctl(fd, SIOCSIFFLAGS, &ifr);
	}
	close(fd);
	return rc;
}

int private_net_enter(char *why, size_t size)
{
	int rc = geteuid() == 0 ? unshare(CLONE_NEWNET) : unshare_as_user();

	if (rc != 0) {
		snprintf(why, size, "%s (%s)",
			 geteuid() == 0 ? "cannot create a network namespace"
					: "not root, and no user namespace allowed here",
			 strerror(errno));
		return -1;
	}
	if (bring_up_lo() != 0) {
		snprintf(why, size, "cannot bring up lo in the new namespace (%s)",
			 strerror(errno));
		return -1;
	}
	return 0;
}

int private_net_only_loopback(char *why, size_t size)
{
	struct if_nameindex *list = if_nameindex(), *i;
	size_t used = 0;

	why[0] = '\0';
	if (list == NULL) {
		snprintf(why, size, "cannot list the network interfaces");
		return 0;
	}
	for (i = list; i->if_index != 0; i++) {
		if (strcmp(i->if_name, "lo") == 0 || used >= size)
			continue;
		used +=
		    (size_t)snprintf(why + used, size - used, "%s%s", used ? " " : "", i->if_name);
	}
	if_freenameindex(list);
	return why[0] == '\0';
}
