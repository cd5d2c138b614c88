/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Adding a descriptor to a select set, shared by sock_fd_add and the event loop.
#ifndef CAMBASE_NET_FD_SET_ADD_H
#define CAMBASE_NET_FD_SET_ADD_H

#include <sys/select.h>

namespace cambase
{

// Descriptors of 0 and below are never added (0 is standard input in the daemons), and
// neither is one that would write past the end of the set.
inline int fd_set_add(int fd, int max_fd, fd_set *set)
{
	if (fd <= 0 || fd >= FD_SETSIZE || set == nullptr)
		return max_fd;
	FD_SET(fd, set);
	return fd > max_fd ? fd : max_fd;
}

} // namespace cambase

#endif
