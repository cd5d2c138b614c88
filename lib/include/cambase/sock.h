/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Socket helpers: creation of IPv4 and packet sockets and the few options the daemons set,
 * plus sock_fd_add for building select sets. Each call makes one or two system calls and
 * hands their result back; nothing keeps state.
 *
 * Addresses and ports the helper puts into an address record itself are in host byte order;
 * addresses passed on to the kernel as given (the multicast helpers) are in network order.
 */
#ifndef CAMBASE_SOCK_H
#define CAMBASE_SOCK_H

#include <cambase/export.h>

#include <stdint.h>
#include <sys/select.h>

CAMBASE_BEGIN_DECLS

/*
 * A UDP (or TCP) socket bound to addr:port (host order, low 16 bits of port), or unbound when
 * port is 0. Returns the descriptor, or -1 after perror("socket()") / perror("bind()"); a
 * socket whose bind failed is closed.
 */
CAMBASE_API int sock_create_udp(uint32_t addr, int port);
CAMBASE_API int sock_create_tcp(uint32_t addr, int port);

/* FIONBIO on (non-blocking) or off: result of ioctl. */
CAMBASE_API int sock_non_block(int fd);
CAMBASE_API int sock_block(int fd);
/* SO_BROADCAST on: result of setsockopt. */
CAMBASE_API int sock_broad_cast(int fd);

/* Local port in host order, or 65535 when getsockname fails. */
CAMBASE_API int sock_port_get(int fd);
/* Local IPv4 address in host order, or -1 when getsockname fails. */
CAMBASE_API int sock_addr_get(int fd);

/* Joins / leaves group on the interface with address if_addr (both network order). */
CAMBASE_API int sock_mcast_group(int fd, uint32_t if_addr, uint32_t group_addr);
CAMBASE_API int sock_mcast_leave_group(int fd, uint32_t if_addr, uint32_t group_addr);
/* Outgoing multicast interface by address (network order). */
CAMBASE_API int sock_mcast_if(int fd, uint32_t if_addr);
/* Multicast time to live: the low 8 bits of ttl. */
CAMBASE_API int sock_mcast_ttl(int fd, int ttl);

/*
 * Puts fd into set and returns the larger of fd and max_fd. A descriptor of 0 or less, or one
 * that does not fit a descriptor set (FD_SETSIZE and above), leaves the set alone and returns
 * max_fd.
 */
CAMBASE_API int sock_fd_add(int fd, int max_fd, fd_set *set);

/* Binds a packet socket to the interface ifname for protocol (host order): 0 or -1. */
CAMBASE_API int sock_bind_to_device(int fd, uint16_t protocol, const char *ifname);
/* A packet socket for protocol (host order) bound to ifname, or -1 (nothing left open). */
CAMBASE_API int sock_create_raw(uint16_t protocol, const char *ifname);

CAMBASE_END_DECLS

#endif
