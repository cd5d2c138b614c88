/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// One pass of the loop at a time, so that tests can drive the loop on their own thread.
#ifndef CAMBASE_EVENTLOOP_LOOP_H
#define CAMBASE_EVENTLOOP_LOOP_H

#include <stdint.h>
#include <sys/time.h>

namespace cambase::inet
{

struct loop_state {
	struct timeval wait; // for the next select
	int wait_result;     // of the last pass: select's result, -1 when it was not called
	uint64_t next_wait_us;
};

// The state before the first pass: a wait of 1000 us.
loop_state loop_begin();
// Builds the sets, waits, dispatches ready sockets, runs due timers, sets the next wait.
void loop_pass(loop_state &state);
// Runs due timers and frees deleted ones (lock held inside); returns the next wait in us,
// within [1000, 1000000].
uint64_t timer_walk();

} // namespace cambase::inet

#endif
