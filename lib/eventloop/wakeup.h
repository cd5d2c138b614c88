/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The local datagram socket through which adding a timer wakes the loop.
#ifndef CAMBASE_EVENTLOOP_WAKEUP_H
#define CAMBASE_EVENTLOOP_WAKEUP_H

namespace cambase::inet
{

// Creates, sets non-blocking and binds the registry's wake_fd at "/tmp/inet_triger_<pid>"
// (replacing a stale socket of our own user there), or at an abstract address of the kernel's
// choosing when the path is another's; always below FD_SETSIZE. 0, or -1 (with the messages
// printed and wake_fd back at -1).
int wakeup_open();
// Sends the one-byte datagram to wake_fd's own address; failures are ignored.
void wakeup_send();
// Receives one pending datagram, if any.
void wakeup_drain(int wake_fd);

} // namespace cambase::inet

#endif
