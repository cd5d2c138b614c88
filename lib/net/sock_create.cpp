// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Creating IPv4 sockets bound to a local address, and packet sockets bound to an interface.
#include <cambase/sock.h>

#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Both addr and port are in host byte order and converted here. On failure it prints the failing
// call to standard error and returns -1 with no descriptor left open.
int create_bound(int type, uint32_t addr, int port)
{
	int fd = socket(AF_INET, type, 0);
	if (fd < 0) {
		perror("socket()");
		return -1;
	}
	// Port 0 skips bind altogether, so addr has no effect either and the socket is returned
	// unbound.
	if (port == 0)
		return fd;

	struct sockaddr_in local;
	memset(&local, 0, sizeof(local));
	local.sin_family = AF_INET;
	local.sin_port = htons(static_cast<uint16_t>(port));
	local.sin_addr.s_addr = htonl(addr);
	if (bind(fd, reinterpret_cast<struct sockaddr *>(&local), sizeof(local)) != 0) {
		// Keep bind's errno for perror across close.
		int err = errno;
		close(fd);
		errno = err;
		perror("bind()");
		return -1;
	}
	return fd;
}

} // namespace

extern "C" {

int sock_create_udp(uint32_t addr, int port)
{
	return create_bound(SOCK_DGRAM, addr, port);
}

int sock_create_tcp(uint32_t addr, int port)
{
	return create_bound(SOCK_STREAM, addr, port);
}

// The descriptor stays the caller's: a failure returns -1 without closing it.
int sock_bind_to_device(int fd, uint16_t protocol, const char *ifname)
{
	if (ifname == nullptr || fd < 0)
		return -1;

	struct ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	strncpy(ifr.ifr_name, ifname, sizeof(ifr.ifr_name));
	// A packet socket is bound by interface index, not name, so the kernel looks the index up
	// first; an unknown interface already fails here.
	if (ioctl(fd, SIOCGIFINDEX, &ifr) != 0)
		return -1;

	struct sockaddr_ll link;
	memset(&link, 0, sizeof(link));
	link.sll_family = AF_PACKET;
	link.sll_protocol = htons(protocol);
	link.sll_ifindex = ifr.ifr_ifindex;
	if (bind(fd, reinterpret_cast<struct sockaddr *>(&link), sizeof(link)) != 0)
		return -1;
	return 0;
}

int sock_create_raw(uint16_t protocol, const char *ifname)
{
	int fd = socket(AF_PACKET, SOCK_RAW, htons(protocol));
	if (fd < 0)
		return -1;
	// A null ifname is refused only inside this call, after the socket exists, so the close below
	// covers that case too.
	if (sock_bind_to_device(fd, protocol, ifname) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

} // extern "C"
