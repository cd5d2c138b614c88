/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test support: DNS servers on a bad day. Each query gets its genuine reply after a random
// delay (so replies overtake each other), sometimes a duplicate, sometimes a reply so late
// that its lookup is over, a SERVFAIL or a reply cut inside its answers; and a forger adds
// replies with wrong IDs, from a wrong address or port, cut short, or replayed from earlier
// queries. Genuine answers come from addresses_of(name); forged ones from 198.51.100.0/24.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace cambase::test
{

struct hostile_plan {
	int delay_max_ms = 150; // genuine replies leave 0..delay_max_ms after the query
	int late_percent = 5;	// ... or late_ms..2*late_ms after it
	int late_ms = 700;
	int duplicate_percent = 10;
	int servfail_percent = 3;
	int cut_percent = 3;	// a genuine reply cut inside its answer records
	int forge_percent = 25; // each kind of forgery, per query
	unsigned seed = 1;
};

enum forgery { wrong_id, wrong_address, wrong_port, short_datagram, cut_forgery, replay, kinds };

struct hostile_counts {
	uint64_t queries = 0;
	uint64_t genuine = 0;
	uint64_t duplicates = 0;
	uint64_t late = 0;
	uint64_t forged[kinds] = {};
};

class hostile_servers
{
public:
	~hostile_servers();
	// Serves port 53 of each server address; forges from port 53 of forger_address and from
	// port 5353 of each server address. Returns false when a port cannot be bound.
	bool start(std::initializer_list<const char *> servers, const char *forger_address,
		   const hostile_plan &plan);
	void stop();
	hostile_counts counts() const;

	// The genuine A records of a name: one to three addresses in 10.0.0.0/8.
	static std::vector<uint32_t> addresses_of(const std::string &name);
	static bool is_forged_address(uint32_t address);

private:
	struct server {
		uint32_t address;
		int fd53;
		int fd_other_port;
	};
	void serve();

	std::vector<server> servers_;
	int forger_fd_ = -1;
	hostile_plan plan_;
	std::atomic<bool> stopping_{false};
	std::thread thread_;
	mutable std::atomic<uint64_t> counts_[4 + kinds] = {};
};

} // namespace cambase::test
