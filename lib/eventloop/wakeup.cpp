// The wake-up socket: a local datagram socket that sends to itself.
#include "eventloop/wakeup.h"
#include "eventloop/registry.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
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
	strncpy(addr.sun_path, path, sizeof(addr.sun_path));
	return addr;
}

int open_socket(inet_registry &reg)
{
	snprintf(reg.wake_path, sizeof(reg.wake_path), "/tmp/inet_triger_%d", getpid());
	struct sockaddr_un addr = wake_address(reg.wake_path);

	reg.wake_fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (reg.wake_fd < 0) {
		printf("create sock failed!\n");
		return -1;
	}
	int flags = fcntl(reg.wake_fd, F_GETFL, 0);
	if (flags < 0 || fcntl(reg.wake_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
		printf("udp set nonblock socket failed!\n");
		return -1;
	}
	if (bind(reg.wake_fd, reinterpret_cast<struct sockaddr *>(&addr), wake_addr_len) != 0) {
		printf("udp set bind socket failed!\n");
		return -1;
	}
	return 0;
}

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
	struct sockaddr_un addr = wake_address(reg.wake_path);
	(void)sendto(reg.wake_fd, " ", 1, 0, reinterpret_cast<struct sockaddr *>(&addr),
		     wake_addr_len);
}

void wakeup_drain(int wake_fd)
{
	char buf[32];
	(void)recv(wake_fd, buf, sizeof(buf), 0);
}

} // namespace cambase::inet
