// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Socket options and local-address queries, and sock_fd_add.
#include <cambase/sock.h>

#include "net/fd_set_add.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace
{

int set_fionbio(int fd, int on)
{
	return ioctl(fd, FIONBIO, &on);
}

// A socket not yet bound still succeeds, giving port 0 and address 0.
bool local_address(int fd, struct sockaddr_in *out)
{
	memset(out, 0, sizeof(*out));
	socklen_t len = sizeof(*out);
	return getsockname(fd, reinterpret_cast<struct sockaddr *>(out), &len) == 0;
}

// Both addresses go in unconverted, so callers pass network byte order, unlike the host order
// sock_addr_get returns. An if_addr of 0 leaves the choice of interface to the kernel.
int membership(int fd, int option, uint32_t if_addr, uint32_t group_addr)
{
	struct ip_mreq req;
	memset(&req, 0, sizeof(req));
	req.imr_multiaddr.s_addr = group_addr;
	req.imr_interface.s_addr = if_addr;
	return setsockopt(fd, IPPROTO_IP, option, &req, sizeof(req));
}

} // namespace

extern "C" {

int sock_non_block(int fd)
{
	return set_fionbio(fd, 1);
}

int sock_block(int fd)
{
	return set_fionbio(fd, 0);
}

int sock_broad_cast(int fd)
{
	int on = 1;
	return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
}

// Failure is reported as 65535, not -1, so a check for a negative result does not catch it.
int sock_port_get(int fd)
{
	struct sockaddr_in local;
	if (!local_address(fd, &local))
		return 0xFFFF;
	return ntohs(local.sin_port);
}

int sock_addr_get(int fd)
{
	struct sockaddr_in local;
	if (!local_address(fd, &local))
		return -1;
	return static_cast<int>(ntohl(local.sin_addr.s_addr));
}

int sock_mcast_group(int fd, uint32_t if_addr, uint32_t group_addr)
{
	return membership(fd, IP_ADD_MEMBERSHIP, if_addr, group_addr);
}

int sock_mcast_leave_group(int fd, uint32_t if_addr, uint32_t group_addr)
{
	return membership(fd, IP_DROP_MEMBERSHIP, if_addr, group_addr);
}

int sock_mcast_if(int fd, uint32_t if_addr)
{
	struct in_addr addr;
	addr.s_addr = if_addr;
	return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof(addr));
}

int sock_mcast_ttl(int fd, int ttl)
{
	// Only the low byte is kept: 0x1ff becomes 0xff, a TTL of 255.
	unsigned char value = static_cast<unsigned char>(ttl & 0xFF);
	return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof(value));
}

// Returns the new highest descriptor: adding 5 to a maximum of 3 gives 5, while a refused
// descriptor such as 0 leaves it at 3.
int sock_fd_add(int fd, int max_fd, fd_set *set)
{
	return cambase::fd_set_add(fd, max_fd, set);
}

} // extern "C"
