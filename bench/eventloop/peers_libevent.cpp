// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// libevent running the chain, with one named backend or its default one.
#include "peers.h"

#ifdef HAVE_LIBEVENT
#include <event2/event.h>
#include <string.h>

namespace
{

// Ties one watched descriptor to its place in the chain. on_read gets it as its argument, passes
// the index to the chain and raises the flag shared by every link, which ends the current round's
// loop in libevent_chain.
struct ev_link {
	chain *c;
	int index;
	bool *done;
};

void on_read(evutil_socket_t, short, void *arg)
{
	auto *l = static_cast<ev_link *>(arg);
	if (l->c->on_readable(l->index))
		*l->done = true;
}

struct event_base *new_base(const char *backend)
{
	struct event_config *cfg = event_config_new();
	if (backend) {
		// The config can only exclude methods, so each listed name but the wanted one is avoided:
		// "poll" rules out "select", "epoll" and the other four.
		for (const char *m :
		     {"select", "poll", "epoll", "devpoll", "kqueue", "evport", "win32"}) {
			if (strcmp(m, backend) != 0)
				event_config_avoid_method(cfg, m);
		}
	}
	struct event_base *base = event_base_new_with_config(cfg);
	event_config_free(cfg);
	return base;
}

} // namespace

double libevent_chain(chain &c, int rounds, const char *backend, std::string &method)
{
	struct event_base *base = new_base(backend);
	if (base == nullptr)
		return -1;
	method = event_base_get_method(base);
	if (backend && method != backend) {
		event_base_free(base);
		return -1;
	}
	bool done = false;
	// Sized once, before any event is made: each event keeps a pointer to its element, which a
	// reallocation would leave dangling.
	std::vector<ev_link> links(static_cast<size_t>(c.pairs));
	std::vector<struct event *> events;
	for (int i = 0; i < c.pairs; i++) {
		links[static_cast<size_t>(i)] = {&c, i, &done};
		struct event *ev =
		    event_new(base, c.read_end[static_cast<size_t>(i)], EV_READ | EV_PERSIST,
			      on_read, &links[static_cast<size_t>(i)]);
		// EV_PERSIST keeps the event pending after its callback, so this one add serves all
		// rounds.
		event_add(ev, nullptr);
		events.push_back(ev);
	}
	std::vector<double> times;
	for (int r = 0; r < rounds; r++) {
		done = false;
		uint64_t start = now_us();
		c.start_round();
		while (!done)
			event_base_loop(base, EVLOOP_ONCE);
		times.push_back(static_cast<double>(now_us() - start));
	}
	// Events go before the base they are registered with.
	for (struct event *ev : events)
		event_free(ev);
	event_base_free(base);
	return median(times);
}

#else

double libevent_chain(chain &, int, const char *, std::string &)
{
	return -1;
}

#endif
