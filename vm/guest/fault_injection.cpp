// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "fault_injection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

// Arms the kernel's allocation failures through debugfs and sysfs, then aims them with the
// thread's fail-nth file. The constructor records each old value it replaces and keeps the first
// refusal of a required setting in why_; the destructor writes the old values back. Callers check
// unavailable() before fail_nth or count_points.
const char *const failslab = "/sys/kernel/debug/failslab/";
const char *const fail_page_alloc = "/sys/kernel/debug/fail_page_alloc/";
// Caches whose failure would switch a debug check off rather than test the code under it.
const char *const exempt_caches[] = {"kmemleak_object", "kmemleak_scan_area",
				     "debug_objects_cache"};

std::string read_file(const std::string &path)
{
	std::ifstream in(path);
	std::stringstream s;
	s << in.rdbuf();
	std::string v = s.str();
	while (!v.empty() && v.back() == '\n')
		v.pop_back();
	return v;
}

bool write_file(const std::string &path, const std::string &value)
{
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	// One write call carries the whole value, and a short write counts as a refusal.
	bool ok = write(fd, value.data(), value.size()) == ssize_t(value.size());
	close(fd);
	return ok;
}

} // namespace

bool FaultInjection::try_set(const std::string &path, const std::string &value)
{
	std::string old = read_file(path);
	if (!write_file(path, value))
		return false;
	saved_.emplace_back(path, old);
	return true;
}

void FaultInjection::set(const std::string &path, const std::string &value)
{
	// After the first refusal the remaining required settings are not tried, so why_ keeps the
	// original cause.
	if (why_.empty() && !try_set(path, value))
		why_ = path + " refused \"" + value + "\": " + strerror(errno);
}

FaultInjection::FaultInjection()
{
	if (access(failslab, F_OK) != 0 || access("/proc/thread-self/fail-nth", F_OK) != 0) {
		why_ = "the kernel has no fault injection (failslab, fail-nth)";
		return;
	}
	for (const char *dir : {failslab, fail_page_alloc}) {
		set(std::string(dir) + "verbose", "0");
		set(std::string(dir) + "ignore-gfp-wait", "N");
	}
	// Only caches marked as fault points fail: all of them but the exempt ones.
	if (DIR *d = opendir("/sys/kernel/slab")) {
		while (dirent *e = readdir(d)) {
			std::string name = e->d_name;
			// A symlink is a second name for a merged cache, whose own directory is handled by
			// itself.
			if (name[0] == '.' || e->d_type == DT_LNK)
				continue;
			bool exempt = false;
			for (const char *x : exempt_caches)
				exempt |= name == x;
			// A refusal here is only counted: one cache that cannot be marked does not make the
			// whole injection unavailable.
			if (!try_set("/sys/kernel/slab/" + name + "/failslab", exempt ? "0" : "1"))
				unmarked_caches_ += !exempt;
		}
		closedir(d);
	}
	set(std::string(failslab) + "cache-filter", "Y");
	// thread-self is resolved at the open, so fail_nth works for the thread that constructed the
	// object.
	nth_fd_ = open("/proc/thread-self/fail-nth", O_RDWR | O_CLOEXEC);
	if (nth_fd_ < 0 && why_.empty())
		why_ = std::string("/proc/thread-self/fail-nth: ") + strerror(errno);
}

FaultInjection::~FaultInjection()
{
	if (nth_fd_ >= 0)
		close(nth_fd_);
	// Newest first, so a path set twice would end with its oldest value.
	for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
		write_file(it->first, it->second);
}

bool FaultInjection::fail_nth(int n, const std::function<void()> &call)
{
	std::string v = std::to_string(n);
	if (pwrite(nth_fd_, v.data(), v.size(), 0) != ssize_t(v.size()))
		return false;
	call();
	char buf[32] = {};
	ssize_t got = pread(nth_fd_, buf, sizeof(buf) - 1, 0);
	// The kernel counts the number down to 0 at the failure: n = 5 with three fault points leaves
	// 2, not reached.
	bool reached = got > 0 && atoi(buf) == 0;
	// A leftover count would otherwise fail some later allocation of this thread, outside call.
	if (pwrite(nth_fd_, "0", 1, 0) != 1)
		return false;
	return reached;
}

int FaultInjection::count_points(const std::function<void()> &call, int limit)
{
	// Runs call once per n, so it must bear repeating: with three fault points, n = 4 is the first
	// not reached and the result is 3.
	for (int n = 1; n <= limit; n++)
		if (!fail_nth(n, call))
			return n - 1;
	return limit;
}
