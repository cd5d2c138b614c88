/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * What the C check programs need around some cases: a private /dev without RTC nodes, a
 * private network with nothing but loopback, dropped capabilities, and the marker of the test
 * guest in which the real clock may be set. Each function returns NULL when it succeeded, or
 * the reason it could not (for the case to skip with). They change the calling process only,
 * and every case runs in a process of its own (check.h).
 *
 * Under qemu-user the programs run on the host's kernel, as the invoking user: nothing here
 * may reach beyond the process's own namespaces.
 */
#ifndef CAMBASE_LIBC_CHECK_SANDBOX_H
#define CAMBASE_LIBC_CHECK_SANDBOX_H

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timex.h>
#include <unistd.h>

static char sandbox_reason[160];

static inline const char *sandbox_fail(const char *what)
{
	snprintf(sandbox_reason, sizeof(sandbox_reason), "%s: %s", what, strerror(errno));
	return sandbox_reason;
}

/*
 * A mount namespace of the process's own, with an empty file system on /dev: no RTC node
 * opens, whatever the machine has. Mounts never propagate back (the namespace's mounts are
 * made private before anything is mounted).
 */
static inline const char *sandbox_empty_dev(void)
{
	if (geteuid() != 0)
		return "a private /dev needs root";
	if (unshare(CLONE_NEWNS) != 0)
		return sandbox_fail("unshare(CLONE_NEWNS)");
	if (mount("none", "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0)
		return sandbox_fail("making the mount namespace private");
	if (mount("cambase-check", "/dev", "tmpfs", 0, "mode=0755") != 0 &&
	    mount("cambase-check", "/dev", "ramfs", 0, "mode=0755") != 0)
		return sandbox_fail("mounting an empty /dev");
	DIR *dev = opendir("/dev");
	if (!dev)
		return sandbox_fail("opendir(/dev)");
	const struct dirent *e;
	int entries = 0;
	while ((e = readdir(dev)) != NULL)
		entries += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
	closedir(dev);
	if (entries != 0)
		return "the private /dev is not empty";
	return NULL;
}

/* The RTC nodes the library opens, in its order. */
static const char *const sandbox_rtc_nodes[] = {"/dev/rtc", "/dev/rtc0", "/dev/misc/rtc"};

/*
 * No RTC node opens for this process: a private empty /dev where that can be made, else the
 * machine itself must have none of the nodes.
 */
static inline const char *sandbox_without_rtc_nodes(void)
{
	const char *failed = sandbox_empty_dev();
	if (!failed)
		return NULL;
	char why[101];
	snprintf(why, sizeof(why), "%.100s", failed);
	for (size_t i = 0; i < sizeof(sandbox_rtc_nodes) / sizeof(sandbox_rtc_nodes[0]); i++) {
		if (access(sandbox_rtc_nodes[i], F_OK) == 0) {
			snprintf(sandbox_reason, sizeof(sandbox_reason),
				 "%s exists and no private /dev could be made (%.100s)",
				 sandbox_rtc_nodes[i], why);
			return sandbox_reason;
		}
	}
	return NULL;
}

/* capget/capset on the calling thread (the thread that goes on to make the calls). */
static inline int sandbox_caps(struct __user_cap_data_struct data[2], int set)
{
	struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
	return (int)syscall(set ? SYS_capset : SYS_capget, &header, data);
}

/* Whether the calling thread holds cap in its effective set. */
static inline int sandbox_has_cap(int cap)
{
	struct __user_cap_data_struct data[2];
	memset(data, 0, sizeof(data));
	if (sandbox_caps(data, 0) != 0)
		return -1;
	return (data[cap / 32].effective >> (cap % 32)) & 1;
}

/*
 * Removes cap from the effective, permitted and inheritable sets and from the bounding set,
 * so neither this process nor a program it starts can use it again.
 */
static inline const char *sandbox_drop_cap(int cap)
{
	struct __user_cap_data_struct data[2];
	memset(data, 0, sizeof(data));
	if (sandbox_caps(data, 0) != 0)
		return sandbox_fail("capget");
	const uint32_t bit = 1u << (cap % 32);
	data[cap / 32].effective &= ~bit;
	data[cap / 32].permitted &= ~bit;
	data[cap / 32].inheritable &= ~bit;
	if (sandbox_caps(data, 1) != 0)
		return sandbox_fail("capset");
	/* Without CAP_SETPCAP (not root) the bounding set stays; the process lacks cap anyway. */
	if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM)
		return sandbox_fail("PR_CAPBSET_DROP");
	if (sandbox_has_cap(cap) != 0)
		return "the capability is still in the effective set";
	return NULL;
}

/*
 * Drops CAP_SYS_TIME and proves that the kernel now refuses to set the clock: adjtimex with a
 * tick length of 0 is refused with EPERM without the right and with EINVAL (an impossible
 * tick) with it; neither changes anything. Only after this may a case call what sets the
 * clock or writes an RTC; the reason comes back when the kernel does not refuse.
 */
static inline const char *sandbox_drop_sys_time(void)
{
	const char *why = sandbox_drop_cap(CAP_SYS_TIME);
	if (why)
		return why;
	struct timex probe;
	memset(&probe, 0, sizeof(probe));
	probe.modes = ADJ_TICK;
	probe.tick = 0;
	errno = 0;
	if (adjtimex(&probe) != -1 || errno != EPERM)
		return sandbox_fail("the kernel still lets this process set the clock (adjtimex)");
	return NULL;
}

/*
 * Names of the interfaces other than lo that are up, blank-separated, into out; 0 or -1. A new
 * namespace may hold the kernel's fallback tunnel devices (sit0, tunl0, ip6tnl0, ...), which
 * are down and have no peer: they carry nothing.
 */
static inline int sandbox_other_interfaces(char *out, size_t size)
{
	struct if_nameindex *list = if_nameindex();
	if (!list)
		return -1;
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	out[0] = '\0';
	for (const struct if_nameindex *i = list; i->if_index != 0; i++) {
		if (strcmp(i->if_name, "lo") == 0)
			continue;
		struct ifreq ifr;
		memset(&ifr, 0, sizeof(ifr));
		snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", i->if_name);
		if (fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && !(ifr.ifr_flags & IFF_UP))
			continue;
		const size_t used = strlen(out);
		if (used + strlen(i->if_name) + 2 > size)
			break; /* the list so far says enough */
		snprintf(out + used, size - used, "%s ", i->if_name);
	}
	if (fd >= 0)
		close(fd);
	if_freenameindex(list);
	return 0;
}

static inline int sandbox_ifreq_addr(int fd, unsigned long request, const char *ifname,
				     const char *dotted)
{
	struct ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
	struct sockaddr_in *sin = (struct sockaddr_in *)&ifr.ifr_addr;
	sin->sin_family = AF_INET;
	if (inet_pton(AF_INET, dotted, &sin->sin_addr) != 1)
		return -1;
	return ioctl(fd, request, &ifr);
}

/*
 * A network namespace of the process's own with nothing but loopback, brought up, with each
 * of the given addresses (a NULL-ended list, may be NULL) added to it as a host address, so
 * that traffic to them, public ones included, stays inside the namespace. The namespace is
 * checked before and after to have no interface up but lo.
 */
static inline const char *sandbox_private_net(const char *const *addresses)
{
	char others[96];
	if (geteuid() != 0)
		return "a private network namespace needs root";
	if (unshare(CLONE_NEWNET) != 0)
		return sandbox_fail("unshare(CLONE_NEWNET)");
	if (sandbox_other_interfaces(others, sizeof(others)) != 0)
		return sandbox_fail("if_nameindex");
	if (others[0]) {
		snprintf(sandbox_reason, sizeof(sandbox_reason),
			 "the new network namespace has interfaces up besides lo: %.90s", others);
		return sandbox_reason;
	}
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0)
		return sandbox_fail("socket");
	struct ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	strcpy(ifr.ifr_name, "lo");
	if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0)
		goto fail;
	ifr.ifr_flags |= IFF_UP;
	if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
		goto fail;
	for (int i = 0; addresses && addresses[i]; i++) {
		char alias[IFNAMSIZ];
		if (strncmp(addresses[i], "127.", 4) == 0)
			continue; /* 127.0.0.0/8 is on lo already */
		snprintf(alias, sizeof(alias), "lo:%d", i + 1);
		if (sandbox_ifreq_addr(fd, SIOCSIFADDR, alias, addresses[i]) != 0 ||
		    sandbox_ifreq_addr(fd, SIOCSIFNETMASK, alias, "255.255.255.255") != 0)
			goto fail;
	}
	close(fd);
	if (sandbox_other_interfaces(others, sizeof(others)) != 0)
		return sandbox_fail("if_nameindex");
	if (others[0]) {
		snprintf(sandbox_reason, sizeof(sandbox_reason),
			 "the network namespace has interfaces up besides lo: %.90s", others);
		return sandbox_reason;
	}
	return NULL;
fail:
	sandbox_fail("setting up lo");
	close(fd);
	return sandbox_reason;
}

/*
 * Loopback for a case's own sockets: a private network namespace where one can be made, so
 * that no port of the machine is taken or met, else the machine's own loopback. Returns the
 * reason to skip when a namespace was entered but could not be set up.
 */
static inline const char *sandbox_own_loopback(void)
{
	struct stat before, after;
	if (stat("/proc/self/ns/net", &before) != 0)
		return sandbox_fail("stat(/proc/self/ns/net)");
	const char *why = sandbox_private_net(NULL);
	if (!why)
		return NULL;
	if (stat("/proc/self/ns/net", &after) == 0 && after.st_ino == before.st_ino &&
	    after.st_dev == before.st_dev)
		return NULL; /* no namespace here: the machine's loopback it is */
	return why;
}

/*
 * The test guest of the device's kernel, where the checks may set the real clock and write
 * the real RTC: the environment carries CAMBASE_GUEST_CLOCK=1 and the kernel command line the
 * word cambase.guest_clock=1. Both, so that neither a stray variable on a host nor the host's
 * own command line is enough.
 */
static inline int sandbox_in_clock_guest(void)
{
	const char *env = getenv("CAMBASE_GUEST_CLOCK");
	if (!env || strcmp(env, "1") != 0)
		return 0;
	char line[1024];
	FILE *f = fopen("/proc/cmdline", "r");
	if (!f)
		return 0;
	const int got = fgets(line, sizeof(line), f) != NULL;
	fclose(f);
	if (!got)
		return 0;
	for (char *word = strtok(line, " \n"); word; word = strtok(NULL, " \n")) {
		if (strcmp(word, "cambase.guest_clock=1") == 0)
			return 1;
	}
	return 0;
}

#endif
