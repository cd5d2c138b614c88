/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The peer loops, each running the same chain; stubs report "not available" when the peer
// was not found at configure time.
#ifndef BENCH_EVENTLOOP_PEERS_H
#define BENCH_EVENTLOOP_PEERS_H

#include "chain.h"

#include <string>
#include <vector>

// Median microseconds per round, or a negative value when the peer is not available. backend
// names the one libevent backend to use ("select", "poll", "epoll"), or nullptr for its
// default; method receives the backend libevent actually chose. A named backend libevent does
// not have here is "not available".
double libevent_chain(chain &c, int rounds, const char *backend, std::string &method);
double libuv_chain(chain &c, int rounds);
// Lateness (us) of count one-shot timers of ms milliseconds, run one after the other; false
// when libuv is not available.
bool libuv_timer_lateness(int count, int ms, std::vector<double> &lateness);

#endif
