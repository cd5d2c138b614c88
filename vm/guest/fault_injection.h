/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// The kernel's fault injection, as a test drives it: every slab cache but the leak detector's
// and the debug objects' own is a fault point, sleeping allocations included, pages of order 1
// and up too, all without log output; /proc/thread-self/fail-nth makes the nth fault point of
// the calling thread's next system calls fail.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class FaultInjection
{
public:
	FaultInjection();  // arms it where the kernel has it
	~FaultInjection(); // puts every setting back
	FaultInjection(const FaultInjection &) = delete;
	FaultInjection &operator=(const FaultInjection &) = delete;

	// Empty when armed, else why not (the kernel lacks it, a setting was refused).
	const std::string &unavailable() const { return why_; }
	// Runs call with the nth fault point of this thread failing; true when call reached it
	// (a number left over means the call had fewer fault points). Disarms afterwards.
	bool fail_nth(int n, const std::function<void()> &call);
	// Fault points of one call: the first n that call does not reach, minus one.
	int count_points(const std::function<void()> &call, int limit = 5000);

private:
	// A setting that must take (else the injection is unavailable), or may be refused.
	void set(const std::string &path, const std::string &value);
	bool try_set(const std::string &path, const std::string &value);
	std::string why_;
	int nth_fd_ = -1;
	std::vector<std::pair<std::string, std::string>> saved_; // path, old value
	int unmarked_caches_ = 0;

public:
	// Caches that could not be made fault points (merged with another, say).
	int unmarked_caches() const { return unmarked_caches_; }
};
