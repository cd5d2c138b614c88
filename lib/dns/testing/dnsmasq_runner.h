/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test and benchmark support: Debian's dnsmasq serving a hosts file on given addresses, started
// and ended by its process id.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>

namespace cambase::test
{

class dnsmasq
{
public:
	~dnsmasq();
	// Serves the hosts lines on the addresses; returns once it answers (bounded wait).
	bool start(const std::string &hosts, std::initializer_list<const char *> listen,
		   std::string &why);
	void stop();
	// Queries the address (again every 100 ms) until it answers, for up to wait_ms.
	// Answered, the queries that reached that address before are worked off too.
	bool answers(const char *address, int wait_ms);

private:
	pid_t pid_ = -1;
	int hosts_fd_ = -1;
};

} // namespace cambase::test
