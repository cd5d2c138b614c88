// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The wake-up socket: a local datagram socket that sends to itself.
//
// Its name is "/tmp/inet_triger_<pid>". Pids come round again and /tmp is shared, so what is
// found there may be a socket a dead process of ours left (replaced), or anything of another
// user's (left alone: the socket is then bound to an abstract address the kernel picks,
// which nobody can have taken). Either way the loop gets a wake-up socket inside its select
// sets, or inet_init fails.
#include "eventloop/wakeup.h"
#include "eventloop/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cambase::inet
{

namespace
{

// Gives the loop a descriptor that becomes readable on demand: one datagram socket, bound to a
// path built from the process id, that sends to its own address. wakeup_open fills the registry's
// wake_fd and wake_path, and wakeup_send builds the address again from that path, so opening comes
// first. The socket is non-blocking, so a full queue does not stall the sender and an empty one
// does not stall the drain.
constexpr socklen_t wake_addr_len = 110;
static_assert(sizeof(struct sockaddr_un) == wake_addr_len, "local socket address size");

struct sockaddr_un wake_address(const char *path)
{
	struct sockaddr_un addr;
	memset(&addr, 0, sizeof(addr));
	addr.sun_family = AF_UNIX;
	memcpy(addr.sun_path, path, strnlen(path, sizeof(addr.sun_path) - 1));
	return addr;
}

// The pid that bound the path: a child after fork must not remove its parent's.
pid_t path_owner = 0;

// A socket file of our own user that no one receives on any more.
bool stale_own_socket(const char *path)
{
	struct stat st;
	if (lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
		return false;
	int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (probe < 0)
		return false;
	struct sockaddr_un addr = wake_address(path);
	const bool refused =
	    connect(probe, reinterpret_cast<struct sockaddr *>(&addr), wake_addr_len) != 0 &&
	    errno == ECONNREFUSED;
	close(probe);
	return refused;
}

bool bind_path(int fd, const char *path)
{
	struct sockaddr_un addr = wake_address(path);
	if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), wake_addr_len) != 0)
		return false;
	// Whatever the umask: only our own user may send to the loop.
	chmod(path, 0600);
	path_owner = getpid();
	return true;
}

// The kernel's own unique abstract name ("autobind"), read back for sending.
bool bind_abstract(inet_registry &reg)
{
	struct sockaddr_un addr;
	memset(&addr, 0, sizeof(addr));
	addr.sun_family = AF_UNIX;
	if (bind(reg.wake_fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(sa_family_t)) != 0)
		return false;
	socklen_t len = sizeof(reg.wake_addr);
	if (getsockname(reg.wake_fd, reinterpret_cast<struct sockaddr *>(&reg.wake_addr), &len) !=
		0 ||
	    len <= offsetof(struct sockaddr_un, sun_path))
		return false;
	reg.wake_addr_len = len;
	reg.wake_path[0] = '\0';
	return true;
}

// The socket inside the select sets: moved below FD_SETSIZE, or refused.
bool keep_inside_sets(inet_registry &reg)
{
	if (reg.wake_fd < FD_SETSIZE)
		return true;
	int low = fcntl(reg.wake_fd, F_DUPFD, 0);
	close(reg.wake_fd);
	reg.wake_fd = low;
	if (low >= 0 && low < FD_SETSIZE)
		return true;
	printf("wake-up socket above FD_SETSIZE!\n");
	return false;
}

int open_socket(inet_registry &reg)
{
	snprintf(reg.wake_path, sizeof(reg.wake_path), "/tmp/inet_triger_%d", getpid());

	reg.wake_fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (reg.wake_fd < 0) {
		printf("create sock failed!\n");
		return -1;
	}
	if (!keep_inside_sets(reg))
		return -1;
	int flags = fcntl(reg.wake_fd, F_GETFL, 0);
	if (flags < 0 || fcntl(reg.wake_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
		printf("udp set nonblock socket failed!\n");
		return -1;
	}
	if (bind_path(reg.wake_fd, reg.wake_path) ||
	    (stale_own_socket(reg.wake_path) && unlink(reg.wake_path) == 0 &&
	     bind_path(reg.wake_fd, reg.wake_path))) {
		reg.wake_addr = wake_address(reg.wake_path);
		reg.wake_addr_len = wake_addr_len;
		return 0;
	}
	if (bind_abstract(reg)) {
		printf("inetd: %s/inet_triger_%d is taken, wake-up socket bound to an abstract "
		       "address.\n",
		       "/tmp", getpid());
		return 0;
	}
	printf("udp set bind socket failed!\n");
	return -1;
}

// At a normal exit the path goes with the process that bound it.
struct path_remover {
	~path_remover()
	{
		inet_registry &reg = registry();
		if (path_owner != 0 && path_owner == getpid() && reg.wake_path[0] != '\0')
			unlink(reg.wake_path);
	}
} remove_at_exit;

} // namespace

int wakeup_open()
{
	inet_registry &reg = registry();
	if (open_socket(reg) == 0)
		return 0;
	// A failed socket() has left -1 here already. After a later failure the descriptor is open and
	// must be closed, or it would leak.
	if (reg.wake_fd != -1) {
		close(reg.wake_fd);
		reg.wake_fd = -1;
	}
	printf("init timer_triger_fd error.\n");
	return -1;
}

void wakeup_send()
{
	inet_registry &reg = registry();
	(void)sendto(reg.wake_fd, " ", 1, 0, reinterpret_cast<struct sockaddr *>(&reg.wake_addr),
		     reg.wake_addr_len);
}

void wakeup_drain(int wake_fd)
{
	char buf[32];
	(void)recv(wake_fd, buf, sizeof(buf), 0);
}

} // namespace cambase::inet
