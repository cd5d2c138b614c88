// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "testing/faults/fault_run.h"

#include "eventloop/testing/wake_path.h"
#include "foundation/testing/test_fd_count.h"
#include "testing/faults/alloc_fault.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Runs a fault_case repeatedly in forked children, either with its n-th allocation failing or with
// few descriptors left, and gathers the outcomes in a fault_row. The two run functions hand
// attempt() an arm and a disarm function; its child calls them around the operation, checks what
// is left behind and sends one report through a pipe. The parent also turns a crash, a hang or a
// missing report into a fault. The weak symbol below is null without LeakSanitizer, so it is
// tested before the call.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace cambase::test
{

namespace
{

constexpr int attempt_limit_s = 60;
constexpr int max_points = 500;

// What a child sends back about its attempt.
struct report {
	int kind; // verdict, as an int
	bool reached;
	// A fixed array, since the report crosses the pipe as raw bytes; a std::string would carry a
	// pointer into the child's memory.
	char detail[240];
};

void fill(report &r, verdict v, const std::string &detail)
{
	r.kind = static_cast<int>(v);
	snprintf(r.detail, sizeof r.detail, "%s", detail.c_str());
}

// Waits (bounded) until pred holds.
template <typename Pred> bool settles(Pred pred)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!pred()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

// The checks after the attempt; an empty text when all hold.
std::string after_attempt(const fault_case &c, bool success, int fds_before)
{
	// A refused operation must leave nothing behind; only a success may keep what the case allows.
	long blocks = success ? c.blocks_kept : 0;
	int fds = fds_before + (success ? c.descriptors_kept : 0);
	if (!settles([blocks] { return alloc_live() == blocks; }))
		return "leaked " + std::to_string(alloc_live() - blocks) + " block(s)";
	if (!settles([fds] { return open_descriptors() == fds; }))
		return "descriptors " + std::to_string(fds) + " -> " +
		       std::to_string(open_descriptors());
	if (!c.still_serves())
		return "the library's other users are no longer served";
	op_result again = c.run();
	if (again.v != verdict::succeeded)
		return "not usable afterwards: " + again.detail;
	c.cleanup();
	if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0)
		return "LeakSanitizer found a leak";
	return "";
}

// One attempt in a child: fault is the attempt's own part (arming and disarming around run).
report attempt(const fault_case &c, const std::function<void()> &arm,
	       const std::function<void()> &disarm)
{
	int channel[2];
	report r{};
	if (pipe(channel) != 0) {
		fill(r, verdict::wrong, "pipe failed");
		return r;
	}
	// Text still buffered would be copied into the child and could be printed twice.
	fflush(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		close(channel[0]);
		alarm(attempt_limit_s);
		report out{};
		c.setup();
		// The first run may set up things that last for the process; doing it before the count
		// keeps them from looking like leaks, and proves that the operation works without faults.
		if (!c.once_per_process) {
			op_result warm = c.run();
			if (warm.v != verdict::succeeded) {
				fill(out, verdict::wrong, "fails without faults: " + warm.detail);
				(void)!write(channel[1], &out, sizeof out);
				_exit(0);
			}
			c.cleanup();
		}
		// Counted before arming, which may open filler descriptors; disarm closes them again
		// before the comparison.
		int fds = open_descriptors();
		arm();
		op_result res = c.run();
		disarm();
		out.reached = alloc_fault_reached();
		c.cleanup();
		std::string problem = res.v == verdict::wrong
					  ? res.detail
					  : after_attempt(c, res.v == verdict::succeeded, fds);
		fill(out, problem.empty() ? res.v : verdict::wrong,
		     problem.empty() ? res.detail : problem);
		(void)!write(channel[1], &out, sizeof out);
		_exit(0);
	}
	// While the parent held a write end, read() would not see the end of the pipe if the child
	// died without a report.
	close(channel[1]);
	if (pid < 0) {
		close(channel[0]);
		fill(r, verdict::wrong, "fork failed");
		return r;
	}
	ssize_t got;
	while ((got = read(channel[0], &r, sizeof r)) < 0 && errno == EINTR) {
	}
	close(channel[0]);
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	// The child ends with _exit, past the event loop's removal of its wake-up path.
	char wake_path[WAKE_PATH_SIZE];
	wake_path_of(wake_path, sizeof(wake_path), pid);
	unlink(wake_path);
	// A death by signal replaces even a report that arrived whole; SIGALRM comes from the alarm
	// set in the child.
	if (WIFSIGNALED(status)) {
		int sig = WTERMSIG(status);
		fill(r, verdict::wrong,
		     sig == SIGALRM ? "hung" : std::string("died: ") + strsignal(sig));
	} else if (got != static_cast<ssize_t>(sizeof r)) {
		fill(r, verdict::wrong,
		     "ended without a report, exit status " + std::to_string(WEXITSTATUS(status)));
	}
	return r;
}

// The highest open descriptor, from /proc/self/fd; -1 if unreadable.
int highest_descriptor()
{
	DIR *dir = opendir("/proc/self/fd");
	if (dir == nullptr)
		return -1;
	// The listing itself uses a descriptor, closed before returning, so it is left out.
	int own = dirfd(dir), highest = -1;
	while (struct dirent *e = readdir(dir)) {
		int fd = atoi(e->d_name);
		if (e->d_name[0] != '.' && fd != own && fd > highest)
			highest = fd;
	}
	closedir(dir);
	return highest;
}

// Makes descriptors 0 .. highest all open (the gaps taken by /dev/null), so that a limit of
// highest + 1 leaves exactly none free; returns the fillers.
std::vector<int> fill_gaps()
{
	std::vector<int> fillers;
	int highest = highest_descriptor();
	for (;;) {
		int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			break;
		// open() gives the lowest free number, so the first one above highest means no gap is
		// left: with 0, 1, 2 and 5 open it takes 3 and 4, then gets 6 and closes it.
		if (fd > highest) {
			close(fd);
			break;
		}
		fillers.push_back(fd);
	}
	return fillers;
}

void count(fault_row &row, const report &r, const std::string &where)
{
	row.attempts++;
	if (r.kind == static_cast<int>(verdict::succeeded))
		row.succeeded++;
	else if (r.kind == static_cast<int>(verdict::refused))
		row.refused++;
	else
		row.faults.push_back(where + ": " + r.detail);
}

std::string joined(const std::vector<std::string> &items, const char *separator)
{
	std::string out;
	for (const auto &item : items)
		out += (out.empty() ? "" : separator) + item;
	return out;
}

} // namespace

fault_row run_alloc_faults(const fault_case &c)
{
	fault_row row;
	row.operation = c.operation;
	for (unsigned long n = 1; n <= max_points; n++) {
		report r = attempt(
		    c, [n] { alloc_fail_nth(n); }, alloc_disarm);
		// The operation ended with fewer than n allocations, so the earlier ones have had their
		// turn: with 7 of them, n = 8 stops here uncounted, and must succeed.
		if (!r.reached && r.kind != static_cast<int>(verdict::wrong)) {
			if (r.kind != static_cast<int>(verdict::succeeded))
				row.faults.push_back("refused with no allocation failing: " +
						     std::string(r.detail));
			break;
		}
		row.points += r.reached ? 1 : 0;
		count(row, r, "allocation " + std::to_string(n));
		if (!r.reached)
			break; // went wrong before reaching the n-th: later ones cannot be told
			       // apart
	}
	return row;
}

fault_row run_fd_limits(const fault_case &c)
{
	fault_row row;
	row.operation = c.operation;
	for (int margin = 0; margin <= 2; margin++) {
		rlimit saved{};
		std::vector<int> fillers;
		// Runs in the child, on its copies of saved and fillers, so the parent's limit stays as it
		// was.
		auto lower = [&saved, &fillers, margin] {
			getrlimit(RLIMIT_NOFILE, &saved);
			fillers = fill_gaps();
			rlimit low = saved;
			// With 9 the highest open and margin 1 the limit is 11, leaving only 10 free. The
			// listing needs a descriptor itself, so it is read before the limit drops.
			low.rlim_cur = static_cast<rlim_t>(highest_descriptor() + 1 + margin);
			setrlimit(RLIMIT_NOFILE, &low);
		};
		auto restore = [&saved, &fillers] {
			setrlimit(RLIMIT_NOFILE, &saved);
			for (int fd : fillers)
				close(fd);
		};
		report r = attempt(c, lower, restore);
		std::string where = "open+" + std::to_string(margin);
		count(row, r, where);
		const char *kind = r.kind == static_cast<int>(verdict::succeeded) ? "ok"
				   : r.kind == static_cast<int>(verdict::refused) ? r.detail
										  : "WRONG";
		row.results.push_back(where + " " + kind);
	}
	return row;
}

void print_alloc_table(const std::vector<fault_row> &rows)
{
	printf("%-44s %6s %9s %8s  %s\n", "operation", "points", "succeeded", "refused", "faults");
	// The strings made by joined() last until printf returns, which keeps c_str() valid.
	for (const auto &row : rows)
		printf("%-44s %6d %9d %8d  %s\n", row.operation.c_str(), row.points, row.succeeded,
		       row.refused, row.faults.empty() ? "none" : joined(row.faults, "; ").c_str());
	fflush(stdout);
}

void print_fd_table(const std::vector<fault_row> &rows)
{
	printf("%-44s %s\n", "operation", "results at the descriptor limit");
	for (const auto &row : rows)
		printf("%-44s %s%s%s\n", row.operation.c_str(), joined(row.results, ", ").c_str(),
		       row.faults.empty() ? "" : "; faults: ", joined(row.faults, "; ").c_str());
	fflush(stdout);
}

} // namespace cambase::test
