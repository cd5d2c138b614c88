// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "link_loss.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace cambase::test
{

namespace
{

const char *nft_path()
{
	const char *paths[] = {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"};
	for (const char *p : paths) {
		if (access(p, X_OK) == 0)
			return p;
	}
	return nullptr;
}

// Runs nft with the arguments; its output, and whether it exited with 0.
bool run_nft(const std::string &args, std::string &output)
{
	const char *nft = nft_path();
	if (nft == nullptr)
		return false;
	std::string command = std::string(nft) + " " + args + " 2>&1";
	FILE *p = popen(command.c_str(), "r");
	if (p == nullptr)
		return false;
	char buf[512];
	while (fgets(buf, sizeof(buf), p) != nullptr)
		output += buf;
	return pclose(p) == 0;
}

// The counters of the listing: rules that drop, and the others (which see every datagram).
loss_counts counted(const std::string &listing)
{
	loss_counts c;
	size_t at = 0;
	while (at < listing.size()) {
		size_t end = listing.find('\n', at);
		if (end == std::string::npos)
			end = listing.size();
		std::string line = listing.substr(at, end - at);
		size_t packets = line.find("packets ");
		if (packets != std::string::npos) {
			uint64_t n = strtoull(line.c_str() + packets + 8, nullptr, 10);
			(line.find(" drop") != std::string::npos ? c.dropped : c.seen) += n;
		}
		at = end + 1;
	}
	return c;
}

} // namespace

bool drop_dns_datagrams(int percent, std::string &why)
{
	// The kernel first: without netfilter (the 4.19 test guest's kernel has none) no nft
	// binary could drop a datagram, so that is the reason to give.
	if (access("/proc/net/netfilter", F_OK) != 0) {
		why = "this kernel has no netfilter (CONFIG_NETFILTER), which the lossy links need";
		return false;
	}
	if (nft_path() == nullptr) {
		why = "nft not installed (Debian package nftables)";
		return false;
	}
	std::string p = std::to_string(percent);
	std::string rules =
	    "add table inet lossy\n"
	    "add chain inet lossy links { type filter hook input priority 0; policy accept; }\n"
	    "add rule inet lossy links udp dport 53 counter comment \"seen\"\n"
	    "add rule inet lossy links udp sport 53 counter comment \"seen\"\n"
	    "add rule inet lossy links udp dport 53 numgen random mod 100 < " +
	    p +
	    " counter drop comment \"dropped\"\n"
	    "add rule inet lossy links udp sport 53 numgen random mod 100 < " +
	    p + " counter drop comment \"dropped\"\n";
	char path[] = "/tmp/cambase-loss-XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0) {
		why = "cannot write the nft rules";
		return false;
	}
	bool written = write(fd, rules.data(), rules.size()) == static_cast<ssize_t>(rules.size());
	close(fd);
	std::string output;
	bool ok = written && run_nft(std::string("-f ") + path, output);
	unlink(path);
	if (!ok)
		why = "nftables rules not accepted here (no nf_tables?): " + output;
	return ok;
}

loss_counts dns_loss_counts()
{
	std::string listing;
	if (!run_nft("list table inet lossy", listing))
		return {};
	return counted(listing);
}

} // namespace cambase::test
