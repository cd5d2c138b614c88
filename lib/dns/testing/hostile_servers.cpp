// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "hostile_servers.h"

#include "netns_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <random>

namespace cambase::test
{

namespace
{

using bytes = std::vector<uint8_t>;
using clock_type = std::chrono::steady_clock;

// These index the first four slots of counts_, and forgery kind k is counted in slot 4 + k. A new
// counter here must therefore also move the literal 4 in counts(), in serve() and in the array's
// size.
enum counter { c_queries, c_genuine, c_duplicates, c_late };

// QNAME of a query in dotted form, and where its question ends (0 when malformed).
std::string question_name(const bytes &q, size_t &question_end)
{
	std::string name;
	size_t i = 12;
	question_end = 0;
	while (i < q.size() && q[i] != 0) {
		size_t n = q[i++];
		if (i + n > q.size())
			return name;
		if (!name.empty())
			name += '.';
		name.append(reinterpret_cast<const char *>(&q[i]), n);
		i += n;
	}
	// i stands on the zero label here. For "a.lan" the labels fill bytes 12 to 17, the zero is
	// byte 18, and the question ends at 23. A name without its zero label fails this test too, so
	// question_end stays 0 and serve() ignores the query.
	if (i + 5 <= q.size())
		question_end = i + 5; // the zero label, QTYPE and QCLASS
	return name;
}

// A reply to the query: its header and question, one A record per address.
bytes reply(const bytes &query, size_t question_end, uint16_t id, int rcode,
	    const std::vector<uint32_t> &addresses)
{
	// Whatever followed the question in the query is dropped, which is why the authority and
	// additional counts are zeroed below.
	bytes r(query.begin(), query.begin() + static_cast<long>(question_end));
	r[0] = static_cast<uint8_t>(id >> 8);
	r[1] = static_cast<uint8_t>(id);
	r[2] = 0x81;
	r[3] = static_cast<uint8_t>(0x80 | (rcode & 0x0F));
	r[6] = 0;
	r[7] = static_cast<uint8_t>(rcode == 0 ? addresses.size() : 0);
	for (size_t k = 8; k < 12; k++)
		r[k] = 0;
	if (rcode != 0)
		return r;
	for (uint32_t a : addresses) {
		const uint8_t *p = reinterpret_cast<const uint8_t *>(&a);
		// 0xC0 0x0C is a compression pointer to offset 12, the question's name. The address is
		// already in network order, so its bytes are copied as they lie in memory.
		bytes rr = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, p[0], p[1], p[2], p[3]};
		r.insert(r.end(), rr.begin(), rr.end());
	}
	return r;
}

// A datagram waiting for its time to leave. The socket it leaves from decides the source address
// and port the client sees; the descriptor is borrowed from the server list or the forger.
struct outgoing {
	int fd;
	sockaddr_in to;
	bytes datagram;
};

} // namespace

hostile_servers::~hostile_servers()
{
	stop();
}

bool hostile_servers::start(std::initializer_list<const char *> servers, const char *forger_address,
			    const hostile_plan &plan)
{
	plan_ = plan;
	for (const char *a : servers) {
		server s{ipv4(a), bound_udp(ipv4(a), 53), bound_udp(ipv4(a), 5353)};
		// Stored before the check, so that after a failed bind stop() still closes what was
		// opened.
		servers_.push_back(s);
		if (s.fd53 < 0 || s.fd_other_port < 0)
			return false;
	}
	forger_fd_ = bound_udp(ipv4(forger_address), 53);
	if (forger_fd_ < 0)
		return false;
	// Started last: serve() reads servers_ and plan_ without a lock, so neither may change while
	// the thread runs.
	thread_ = std::thread([this] { serve(); });
	return true;
}

// Joins before closing, so serve() never polls a closed descriptor. Replies still waiting to be
// sent are dropped. A second call, such as the destructor's, finds nothing left to do.
void hostile_servers::stop()
{
	stopping_ = true;
	if (thread_.joinable())
		thread_.join();
	for (server &s : servers_) {
		close(s.fd53);
		close(s.fd_other_port);
	}
	servers_.clear();
	if (forger_fd_ >= 0)
		close(forger_fd_);
	forger_fd_ = -1;
}

// May be called while serving, but each counter is loaded on its own, so the numbers agree with
// one another only once the thread has ended.
hostile_counts hostile_servers::counts() const
{
	hostile_counts c;
	c.queries = counts_[c_queries];
	c.genuine = counts_[c_genuine];
	c.duplicates = counts_[c_duplicates];
	c.late = counts_[c_late];
	for (int k = 0; k < kinds; k++)
		c.forged[k] = counts_[4 + k];
	return c;
}

// Depends on nothing but the name, so a test can work out the expected answer without asking a
// server.
std::vector<uint32_t> hostile_servers::addresses_of(const std::string &name)
{
	uint32_t h = 2166136261u; // FNV-1a
	for (unsigned char c : name)
		h = (h ^ c) * 16777619u;
	std::vector<uint32_t> out;
	// The top two bytes of h become the middle octets. With h = 0xAABBCCDD they are 0xAA and 0xBB,
	// and h % 3 is 2, which gives three addresses ending in 1, 2 and 3.
	for (uint32_t k = 0; k < 1 + h % 3; k++)
		out.push_back(htonl(0x0A000000u | (h >> 8 & 0xFFFF00u) | (1 + k)));
	return out;
}

bool hostile_servers::is_forged_address(uint32_t address)
{
	return (ntohl(address) & 0xFFFFFF00u) == 0xC6336400u; // 198.51.100.0/24
}

void hostile_servers::serve()
{
	// The seed fixes the sequence of numbers, not which query draws which; a run repeats only if
	// the queries are read in the same order.
	std::mt19937 rng(plan_.seed);
	auto percent = [&](int p) { return static_cast<int>(rng() % 100) < p; };
	auto upto = [&](int ms) {
		return std::chrono::milliseconds(ms > 0 ? rng() % (ms + 1) : 0);
	};
	std::multimap<clock_type::time_point, outgoing> due;
	std::deque<bytes> sent_before; // genuine replies, for replays
	std::vector<pollfd> fds;
	// fds[i] belongs to servers_[i]; the read loop relies on the shared index.
	for (server &s : servers_)
		fds.push_back({s.fd53, POLLIN, 0});

	auto later = [&](std::chrono::milliseconds d, int fd, const sockaddr_in &to, bytes b) {
		due.emplace(clock_type::now() + d, outgoing{fd, to, std::move(b)});
	};
	// Draws once per kind and query, and counts the forgery when it is scheduled, not when it is
	// sent.
	auto forge = [&](forgery kind) {
		if (!percent(plan_.forge_percent))
			return false;
		counts_[4 + kind]++;
		return true;
	};

	while (!stopping_) {
		// The 20 ms limit bounds how long stop() waits for the loop to notice stopping_.
		int wait_ms = 20;
		if (!due.empty()) {
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			    due.begin()->first - clock_type::now());
			wait_ms =
			    std::max<int>(0, std::min<int>(20, static_cast<int>(left.count())));
		}
		poll(fds.data(), fds.size(), wait_ms);
		for (size_t i = 0; i < fds.size(); i++) {
			const server &s = servers_[i];
			uint8_t buf[1600];
			sockaddr_in client{};
			socklen_t len = sizeof(client);
			ssize_t n;
			// Reads until the socket is empty, so it must be non-blocking or the other servers
			// would stall here.
			while ((n = recvfrom(s.fd53, buf, sizeof(buf), 0,
					     reinterpret_cast<sockaddr *>(&client), &len)) > 0) {
				bytes q(buf, buf + n);
				size_t qend = 0;
				std::string name = question_name(q, qend);
				if (n < 12 || qend == 0)
					continue;
				counts_[c_queries]++;
				uint16_t id = static_cast<uint16_t>(q[0] << 8 | q[1]);
				std::vector<uint32_t> genuine = addresses_of(name);
				std::vector<uint32_t> fake = {
				    htonl(0xC6336400u | (rng() % 254 + 1))};

				int rcode = percent(plan_.servfail_percent) ? 2 : 0;
				bytes answer = reply(q, qend, id, rcode, genuine);
				// Keeps at least one byte after the question and loses at least one. One address
				// makes 16 bytes of answer, of which 1 to 15 remain.
				if (rcode == 0 && percent(plan_.cut_percent)) // inside the answers
					answer.resize(qend + 1 +
						      rng() % (answer.size() - qend - 1));
				auto delay = upto(plan_.delay_max_ms);
				if (percent(plan_.late_percent)) {
					delay = std::chrono::milliseconds(plan_.late_ms) +
						upto(plan_.late_ms);
					counts_[c_late]++;
				}
				later(delay, s.fd53, client, answer);
				// Late, cut and SERVFAIL replies count as genuine too.
				counts_[c_genuine]++;
				if (percent(plan_.duplicate_percent)) {
					later(delay + upto(plan_.delay_max_ms), s.fd53, client,
					      answer);
					counts_[c_duplicates]++;
				}

				bytes forged = reply(q, qend, id, 0, fake);
				if (forge(wrong_id)) {
					// The XOR value is between 1 and 0xFFFF, never 0, so the ID always differs
					// from the query's.
					bytes b =
					    reply(q, qend,
						  static_cast<uint16_t>(id ^ (1 + rng() % 0xFFFF)),
						  0, fake);
					later(upto(plan_.delay_max_ms), s.fd53, client, b);
				}
				if (forge(wrong_address))
					later(upto(plan_.delay_max_ms), forger_fd_, client, forged);
				if (forge(wrong_port))
					later(upto(plan_.delay_max_ms), s.fd_other_port, client,
					      forged);
				if (forge(
					short_datagram)) { // 0 to 3 bytes; an ID, if any, is wrong
					bytes b(rng() % 4, 0);
					if (b.size() >= 2) {
						b[0] = static_cast<uint8_t>(~q[0]);
						b[1] = q[1];
					}
					later(upto(plan_.delay_max_ms), s.fd53, client, b);
				}
				// What is left may still carry the right ID, so it goes out only from a wrong
				// address or port.
				if (forge(cut_forgery)) {
					bytes b = forged;
					b.resize(rng() % b.size());
					int fd = percent(50) ? forger_fd_ : s.fd_other_port;
					later(upto(plan_.delay_max_ms), fd, client, b);
				}
				if (!sent_before.empty() && forge(replay))
					later(upto(plan_.delay_max_ms), s.fd53, client,
					      sent_before[rng() % sent_before.size()]);
				// Stored after the replay draw, so a query is never sent its own answer as a
				// replay.
				if (rcode == 0) {
					sent_before.push_back(answer);
					if (sent_before.size() > 64)
						sent_before.pop_front();
				}
				// recvfrom overwrote len with the size of the address it stored.
				len = sizeof(client);
			}
		}
		auto now = clock_type::now();
		while (!due.empty() && due.begin()->first <= now) {
			const outgoing &o = due.begin()->second;
			sendto(o.fd, o.datagram.data(), o.datagram.size(), 0,
			       reinterpret_cast<const sockaddr *>(&o.to), sizeof(o.to));
			due.erase(due.begin());
		}
	}
}

} // namespace cambase::test
