// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// c-ares with its own select loop on this thread, one server, no hosts file, no search list.
#include "bench.h"

#include <ares.h>
#include <netdb.h>
#include <sys/select.h>

#include <chrono>

namespace
{

using clock_type = std::chrono::steady_clock;

// State of one single-channel run. It needs no lock, because the callbacks run on the calling
// thread, from inside the c-ares calls.
struct state {
	ares_channel channel;
	const std::vector<std::string> *names;
	std::vector<clock_type::time_point> started;
	std::vector<size_t> ids;
	size_t next = 0;
	size_t finished = 0;
	run_result result;
};

void start_next(state &s);

// Records one lookup and starts the next, which keeps the number in flight constant until the
// names run out. arg points to two slots: the name's index, then the address of the state.
void on_host(void *arg, int status, int, struct hostent *host)
{
	auto *slot = static_cast<size_t *>(arg);
	state &s = *reinterpret_cast<state *>(slot[1]);
	size_t i = slot[0];
	auto took = clock_type::now() - s.started[i];
	// A success without an address counts as a failure.
	if (status == ARES_SUCCESS && host != nullptr && host->h_addr_list[0] != nullptr)
		s.result.latency_ms.push_back(
		    std::chrono::duration<double, std::milli>(took).count());
	else
		s.result.failures++;
	s.finished++;
	// ares_destroy ends pending lookups with this status; a new one must not be started on a
	// channel that is being torn down.
	if (status != ARES_EDESTRUCTION)
		start_next(s);
}

// Two entries per name: name 3 uses slots 6 and 7. c-ares keeps pointers into the vector, so it
// must not be resized while lookups are pending.
std::vector<size_t> slots;

void start_next(state &s)
{
	if (s.next >= s.names->size())
		return;
	size_t i = s.next++;
	s.started[i] = clock_type::now();
	// Filled before the call below, since c-ares may run the callback before ares_gethostbyname
	// returns.
	slots[2 * i] = i;
	slots[2 * i + 1] = reinterpret_cast<size_t>(&s);
	ares_gethostbyname(s.channel, (*s.names)[i].c_str(), AF_INET, on_host, &slots[2 * i]);
}

} // namespace

run_result run_cares(const std::vector<std::string> &names, int in_flight)
{
	ares_library_init(ARES_LIB_INIT_ALL);
	state s;
	s.names = &names;
	s.started.resize(names.size());
	slots.assign(2 * names.size(), 0);
	ares_options opts{};
	char lookups[] = "b";
	opts.lookups = lookups;
	opts.flags = ARES_FLAG_NOSEARCH;
	if (ares_init_options(&s.channel, &opts, ARES_OPT_LOOKUPS | ARES_OPT_FLAGS) !=
		ARES_SUCCESS ||
	    ares_set_servers_csv(s.channel, "192.0.2.1") != ARES_SUCCESS) {
		// Without a working channel every name is reported as failed, with no latency samples and
		// a wall time of 0.
		s.result.failures = static_cast<int>(names.size());
		return s.result;
	}
	auto t0 = clock_type::now();
	for (int k = 0; k < in_flight; k++)
		start_next(s);
	auto deadline = t0 + std::chrono::seconds(60);
	while (s.finished < names.size() && clock_type::now() < deadline) {
		fd_set r, w;
		FD_ZERO(&r);
		FD_ZERO(&w);
		int nfds = ares_fds(s.channel, &r, &w);
		// Caps the wait at 100 ms; ares_timeout shortens it when a query's own timeout comes
		// first. The 60-second deadline is thus checked regularly even when no reply arrives.
		timeval tv{0, 100000};
		timeval *tvp = ares_timeout(s.channel, &tv, &tv);
		select(nfds, &r, &w, nullptr, tvp);
		// Also needed when select times out, because c-ares handles its expired queries and
		// retries here.
		ares_process(s.channel, &r, &w);
	}
	s.result.wall_ms =
	    std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
	ares_destroy(s.channel);
	ares_library_cleanup();
	return s.result;
}

namespace
{

// State of one run over two channels. A name is finished when counted is set, but its slots stay
// in use until both callbacks have come, which callbacks_left tracks over all names.
struct pair_state {
	ares_channel channels[2];
	const std::vector<std::string> *names;
	std::vector<clock_type::time_point> started;
	std::vector<uint8_t> answers_left; // per name: callbacks still to come
	std::vector<bool> counted;
	std::vector<size_t> slots;
	size_t next = 0;
	size_t counted_count = 0;
	size_t callbacks_left = 0;
	run_result result;
};

void start_next_pair(pair_state &s);

// Runs twice per name, once for each channel. If the first answer succeeds, it is recorded and the
// second only lowers the counters. If the first fails, nothing is recorded until the second, which
// gives either a latency or a single failure.
void on_pair_host(void *arg, int status, int, struct hostent *host)
{
	auto *slot = static_cast<size_t *>(arg);
	pair_state &s = *reinterpret_cast<pair_state *>(slot[1]);
	size_t i = slot[0];
	s.callbacks_left--;
	bool ok = status == ARES_SUCCESS && host != nullptr && host->h_addr_list[0] != nullptr;
	bool last = --s.answers_left[i] == 0;
	// The first answer counts; a failure counts only when the other channel failed too.
	if (s.counted[i] || (!ok && !last))
		return;
	s.counted[i] = true;
	s.counted_count++;
	auto took = clock_type::now() - s.started[i];
	if (ok)
		s.result.latency_ms.push_back(
		    std::chrono::duration<double, std::milli>(took).count());
	else
		s.result.failures++;
	if (status != ARES_EDESTRUCTION)
		start_next_pair(s);
}

void start_next_pair(pair_state &s)
{
	if (s.next >= s.names->size())
		return;
	size_t i = s.next++;
	s.started[i] = clock_type::now();
	s.slots[2 * i] = i;
	s.slots[2 * i + 1] = reinterpret_cast<size_t>(&s);
	// Both counters are raised before any query is sent, as a callback may run inside
	// ares_gethostbyname and lower them.
	s.answers_left[i] = 2;
	s.callbacks_left += 2;
	for (ares_channel c : s.channels)
		ares_gethostbyname(c, (*s.names)[i].c_str(), AF_INET, on_pair_host,
				   &s.slots[2 * i]);
}

bool open_channel(ares_channel *channel, const char *server)
{
	ares_options opts{};
	char lookups[] = "b";
	opts.lookups = lookups;
	opts.flags = ARES_FLAG_NOSEARCH;
	// The server list is set after the channel is initialised, so it replaces the servers taken
	// from the system's configuration.
	return ares_init_options(channel, &opts, ARES_OPT_LOOKUPS | ARES_OPT_FLAGS) ==
		   ARES_SUCCESS &&
	       ares_set_servers_csv(*channel, server) == ARES_SUCCESS;
}

} // namespace

run_result run_cares_pair(const std::vector<std::string> &names, int in_flight)
{
	ares_library_init(ARES_LIB_INIT_ALL);
	pair_state s;
	s.names = &names;
	s.started.resize(names.size());
	s.answers_left.assign(names.size(), 0);
	s.counted.assign(names.size(), false);
	s.slots.assign(2 * names.size(), 0);
	if (!open_channel(&s.channels[0], "114.114.114.114") ||
	    !open_channel(&s.channels[1], "8.8.8.8")) {
		s.result.failures = static_cast<int>(names.size());
		return s.result;
	}
	auto t0 = clock_type::now();
	for (int k = 0; k < in_flight; k++)
		start_next_pair(s);
	auto deadline = t0 + std::chrono::seconds(60);
	bool timed = false;
	// Goes on after the last name is counted, until the slower channel's answers have come in as
	// well.
	while ((s.counted_count < names.size() || s.callbacks_left > 0) &&
	       clock_type::now() < deadline) {
		fd_set r, w;
		FD_ZERO(&r);
		FD_ZERO(&w);
		int nfds = 0;
		timeval tv{0, 100000};
		timeval *tvp = &tv;
		for (ares_channel c : s.channels) {
			// Both channels add their sockets to the same sets, so select needs the larger of the
			// two limits.
			int n = ares_fds(c, &r, &w);
			nfds = n > nfds ? n : nfds;
			// Each call takes the previous result as its maximum, so the wait ends up as the
			// shortest of 100 ms and both channels' timeouts.
			tvp = ares_timeout(c, tvp, &tv);
		}
		select(nfds, &r, &w, nullptr, tvp);
		for (ares_channel c : s.channels)
			ares_process(c, &r, &w);
		// The wall time stops at the last counted name, so draining the second answers does not
		// lengthen it.
		if (!timed && s.counted_count == names.size()) {
			s.result.wall_ms =
			    std::chrono::duration<double, std::milli>(clock_type::now() - t0)
				.count();
			timed = true;
		}
	}
	// Reached without a time only when the deadline ended the loop.
	if (!timed)
		s.result.wall_ms =
		    std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
	for (ares_channel c : s.channels)
		ares_destroy(c);
	ares_library_cleanup();
	return s.result;
}
