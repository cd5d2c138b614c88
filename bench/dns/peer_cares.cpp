// c-ares with its own select loop on this thread, one server, no hosts file, no search list.
#include "bench.h"

#include <ares.h>
#include <netdb.h>
#include <sys/select.h>

#include <chrono>

namespace
{

using clock_type = std::chrono::steady_clock;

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

// The single callback argument points at two adjacent words: the name's index, then the address of
// the state.
void on_host(void *arg, int status, int, struct hostent *host)
{
	auto *slot = static_cast<size_t *>(arg);
	state &s = *reinterpret_cast<state *>(slot[1]);
	size_t i = slot[0];
	auto took = clock_type::now() - s.started[i];
	if (status == ARES_SUCCESS && host != nullptr && host->h_addr_list[0] != nullptr)
		s.result.latency_ms.push_back(
		    std::chrono::duration<double, std::milli>(took).count());
	else
		s.result.failures++;
	s.finished++;
	// ares_destroy ends pending lookups with ARES_EDESTRUCTION. They count as failures, but must
	// not start new lookups on a channel that is being torn down.
	if (status != ARES_EDESTRUCTION)
		start_next(s);
}

// Two words per name. It is sized before the first lookup and not resized during a run, because
// c-ares holds pointers into it until each callback.
std::vector<size_t> slots;

void start_next(state &s)
{
	if (s.next >= s.names->size())
		return;
	size_t i = s.next++;
	// The start time and slot are filled in before the call, as c-ares may run the callback before
	// ares_gethostbyname returns.
	s.started[i] = clock_type::now();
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
		// Caps each wait at 100 ms; ares_timeout shortens it when a retry is due sooner. The 60 s
		// deadline is therefore checked regularly even when no reply comes.
		timeval tv{0, 100000};
		timeval *tvp = ares_timeout(s.channel, &tv, &tv);
		select(nfds, &r, &w, nullptr, tvp);
		ares_process(s.channel, &r, &w);
	}
	s.result.wall_ms =
	    std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
	// Must precede the return of the result, since lookups still pending are added to the failures
	// here.
	ares_destroy(s.channel);
	ares_library_cleanup();
	return s.result;
}
