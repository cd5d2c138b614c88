/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The system calls and the clock behind arpping, as a table so tests can replace them.
#ifndef CAMBASE_NET_ARP_OPS_H
#define CAMBASE_NET_ARP_OPS_H

#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace cambase
{

struct arp_ops {
	int (*socket)(int domain, int type, int protocol);
	int (*setsockopt)(int fd, int level, int name, const void *value, socklen_t length);
	ssize_t (*sendto)(int fd, const void *buf, size_t length, int flags,
			  const struct sockaddr *to, socklen_t to_length);
	int (*poll)(struct pollfd *fds, nfds_t count, int timeout_ms);
	ssize_t (*recv)(int fd, void *buf, size_t length, int flags);
	int (*close)(int fd);
	uint64_t (*now_us)(void);
};

// The real system calls and tolu_get_us.
extern const arp_ops arp_system_ops;

// arpping on the given operations.
int arpping_with(const arp_ops &ops, uint32_t probe_ip, const uint8_t *accept_mac,
		 uint32_t sender_ip, const uint8_t *sender_mac, const char *ifname,
		 unsigned int timeout_ms);

} // namespace cambase

#endif
