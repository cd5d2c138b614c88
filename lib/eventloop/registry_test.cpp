// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Registry operations: argument checks, handles, messages, the wake-up socket, inetd_debug.
#include "eventloop/testing/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <vector>

namespace
{

using namespace inet_test;

// Exercises the registry calls from the test's own thread, with no loop thread started, so a
// deleted entry stays linked and countable unless a case runs passes itself. Counts and handles
// are checked from an empty registry, so a case relies on no earlier one having filled the lists.
// Output is captured around the calls because the messages, or their absence, are part of what is
// checked. One case drives loop_pass by hand to show that the loop still works after the wake-up
// path was taken.
void timer_cb(void *) {}
void sock_cb(int) {}

TEST(RegistryTest, TimerArgumentsAreChecked)
{
	struct Case {
		inet_timer_cb cb;
		uint64_t interval_ms;
		int mode;
		bool ok;
	};
	// Each refused row breaks a single rule, so a failure points at one check: the zero interval,
	// the null callback, then the mode.
	const Case cases[] = {
	    {timer_cb, 0, INET_TIMER_ONCE, false},
	    {nullptr, 10, INET_TIMER_ONCE, false},
	    {timer_cb, 10, 0, false},
	    {timer_cb, 10, 2, false},
	    {timer_cb, 10, -2, false},
	    {timer_cb, 10, INET_TIMER_ONCE, true},
	    {timer_cb, 10, INET_TIMER_REPEAT, true},
	    {timer_cb, 1, 1, true},
	};
	ASSERT_EQ(init_registry(), 0);
	int expected = 0;
	for (const Case &k : cases) {
		SCOPED_TRACE(testing::Message() << k.interval_ms << " mode " << k.mode);
		::testing::internal::CaptureStdout();
		int h = inet_add_high_precision_timer(k.cb, nullptr, k.interval_ms, k.mode);
		EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
		if (k.ok) {
			EXPECT_GE(h, 0);
			expected++;
		} else {
			EXPECT_EQ(h, -1);
		}
		// A refused call must link nothing: the count stays 0 through the first five rows, then
		// goes 1, 2, 3.
		EXPECT_EQ(timer_count(), expected);
	}
}

TEST(RegistryTest, SocketArgumentsAreChecked)
{
	ASSERT_EQ(init_registry(), 0);
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	::testing::internal::CaptureStdout();
	EXPECT_EQ(inet_add_socket(-1, sock_cb, nullptr, nullptr), -1);
	// The descriptor is valid here, so the null callback is the only ground for refusal.
	EXPECT_EQ(inet_add_socket(sv[0], nullptr, nullptr, nullptr), -1);
	// Would not fit the select sets.
	EXPECT_EQ(inet_add_socket(FD_SETSIZE, sock_cb, nullptr, nullptr), -1);
	EXPECT_EQ(inet_add_socket(4096, sock_cb, nullptr, nullptr), -1);
	EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(sock_count(), 0);
	// Descriptor 0 may be registered (the loop does not select on it by itself).
	EXPECT_GE(inet_add_socket(0, sock_cb, nullptr, nullptr), 0);
	// The highest number accepted. The registry stores the number without touching the descriptor,
	// so it need not be open.
	EXPECT_GE(inet_add_socket(FD_SETSIZE - 1, sock_cb, nullptr, nullptr), 0);
	EXPECT_EQ(sock_count(), 2);
	close(sv[0]);
	close(sv[1]);
}

TEST(RegistryTest, DuplicateDescriptorIsRefusedUntilDeleted)
{
	ASSERT_EQ(init_registry(), 0);
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	int first = inet_add_socket(sv[0], sock_cb, nullptr, nullptr);
	ASSERT_GE(first, 0);

	::testing::internal::CaptureStdout();
	// The duplicate is the one refusal that prints; bad arguments return -1 silently.
	EXPECT_EQ(inet_add_socket(sv[0], sock_cb, nullptr, nullptr), -1);
	EXPECT_EQ(::testing::internal::GetCapturedStdout(),
		  "inet_add_socket():sock " + std::to_string(sv[0]) + " add failed, duplicate.\n");

	// Deleting takes the handle, not the descriptor.
	if (first != sv[0]) {
		// Handles are random, so one could equal the descriptor number; the guard skips that case,
		// where the delete would succeed.
		EXPECT_EQ(inet_del_socket(sv[0]), -1);
	}
	EXPECT_EQ(inet_del_socket(first), 0);
	EXPECT_EQ(inet_del_socket(first), 0); // marked, still linked
	// Deleting set the old entry's fd to -1, so the duplicate search no longer matches it.
	int again = inet_add_socket(sv[0], sock_cb, nullptr, nullptr);
	EXPECT_GE(again, 0);
	EXPECT_NE(again, first); // the deleted entry still holds its handle
	// The marked entry and its replacement are both linked, since no pass has run to free the
	// first.
	EXPECT_EQ(sock_count(), 2);
	close(sv[0]);
	close(sv[1]);
}

TEST(RegistryTest, HandlesAreDistinctNonNegativeAndPerList)
{
	ASSERT_EQ(init_registry(), 0);
	std::set<int> timers, socks;
	// Half of the 3000 timers get deleted but stay in the list, so a new handle must differ from
	// theirs too.
	for (int i = 0; i < 3000; i++) {
		int h =
		    inet_add_high_precision_timer(timer_cb, nullptr, 1000000, INET_TIMER_REPEAT);
		ASSERT_GE(h, 0);
		ASSERT_TRUE(timers.insert(h).second) << "duplicate timer handle " << h;
		// Deleted but unfreed entries keep their handle.
		if (i % 2) {
			ASSERT_EQ(inet_del_timer(h), 0);
		}
	}
	for (int fd = 100; fd < 400; fd++) {
		int h = inet_add_socket(fd, sock_cb, nullptr, nullptr);
		ASSERT_GE(h, 0);
		ASSERT_TRUE(socks.insert(h).second) << "duplicate socket handle " << h;
	}
	// Timer handles name timers only.
	for (int h : socks) {
		// Handles are checked for clashes only within their own list, so a timer and a socket may
		// share a number. Such a number is skipped, as deleting it would succeed.
		if (!timers.count(h)) {
			EXPECT_EQ(inet_del_timer(h), -1);
			break;
		}
	}
	for (int h : timers) {
		if (!socks.count(h)) {
			EXPECT_EQ(inet_del_socket(h), -1);
			break;
		}
	}
}

TEST(RegistryTest, SecondInitSaysSoAndSucceeds)
{
	// After a fallback to an abstract address wake_path is empty, and the path checks below would
	// fail.
	SKIP_IF_WAKE_PATH_IS_ANOTHER_USERS();
	::testing::internal::CaptureStdout();
	EXPECT_EQ(init_registry(), 0);
	EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
	const int wake_fd = registry().wake_fd;
	EXPECT_GT(wake_fd, 0);
	EXPECT_STREQ(registry().wake_path, wake_path().c_str());
	struct stat st;
	ASSERT_EQ(stat(wake_path().c_str(), &st), 0);
	EXPECT_TRUE(S_ISSOCK(st.st_mode));
	// A non-blocking socket lets a read with nothing queued return -1 instead of hanging.
	EXPECT_TRUE(fcntl(wake_fd, F_GETFL) & O_NONBLOCK);

	::testing::internal::CaptureStdout();
	EXPECT_EQ(inet_init(), 0);
	EXPECT_EQ(inet_init(), 0);
	EXPECT_EQ(::testing::internal::GetCapturedStdout(),
		  "inetd has been initialized.\ninetd has been initialized.\n");
	// The repeated calls return before opening anything, so the first socket stays in use.
	EXPECT_EQ(registry().wake_fd, wake_fd);
}

TEST(RegistryTest, AddingATimerSendsOneSpaceToTheWakeUpSocket)
{
	ASSERT_EQ(init_registry(), 0);
	char buf[32];
	EXPECT_EQ(recv(registry().wake_fd, buf, sizeof(buf), 0), -1); // nothing yet
	ASSERT_GE(inet_add_timer(timer_cb, nullptr, 5, INET_TIMER_ONCE), 0);
	ASSERT_GE(inet_add_high_precision_timer(timer_cb, nullptr, 5, INET_TIMER_REPEAT), 0);
	for (int i = 0; i < 2; i++) {
		// Two reads of one byte each, despite the 32-byte buffer, show that each add sent its own
		// datagram.
		ASSERT_EQ(recv(registry().wake_fd, buf, sizeof(buf), 0), 1);
		EXPECT_EQ(buf[0], ' ');
	}
	// Sockets send none.
	ASSERT_GE(inet_add_socket(200, sock_cb, nullptr, nullptr), 0);
	EXPECT_EQ(recv(registry().wake_fd, buf, sizeof(buf), 0), -1);
}

TEST(RegistryTest, AFileThatIsNotASocketAtTheWakeUpPathIsLeftAlone)
{
	SKIP_IF_WAKE_PATH_IS_ANOTHER_USERS();
	remove_wake_path_at_exit();
	int stale = open(wake_path().c_str(), O_CREAT | O_WRONLY, 0600);
	ASSERT_GE(stale, 0);
	close(stale);
	struct stat before;
	ASSERT_EQ(stat(wake_path().c_str(), &before), 0);

	::testing::internal::CaptureStdout();
	EXPECT_EQ(inet_init(), 0);
	EXPECT_EQ(::testing::internal::GetCapturedStdout(),
		  "inetd: " + wake_path() +
		      " is taken, wake-up socket bound to an abstract address.\n");
	struct stat after;
	ASSERT_EQ(stat(wake_path().c_str(), &after), 0);
	EXPECT_TRUE(S_ISREG(after.st_mode));
	// The same inode shows the file was not removed and created again.
	EXPECT_EQ(after.st_ino, before.st_ino);
	EXPECT_GE(registry().wake_fd, 0);

	// The loop still serves sockets and timers.
	static int timer_calls = 0, ready_calls = 0;
	int sv[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	ASSERT_EQ(write(sv[1], "x", 1), 1);
	// The byte in sv[0] is never read, so the socket is ready on every pass. The counters are
	// static because a lambda with captures would not convert to a plain callback pointer.
	ASSERT_GE(inet_add_socket(
		      sv[0], [](int) { ready_calls++; }, nullptr, nullptr),
		  0);
	ASSERT_GE(inet_add_high_precision_timer([](void *) { timer_calls++; }, nullptr, 2,
						INET_TIMER_ONCE),
		  0);
	loop_state state = loop_begin();
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	// The timer is due 2 ms after it was added, while the first wait is at most 1 ms, so several
	// passes may be needed.
	while (timer_calls == 0 && std::chrono::steady_clock::now() < give_up)
		loop_pass(state);
	EXPECT_EQ(timer_calls, 1);
	EXPECT_GE(ready_calls, 1);
	close(sv[0]);
	close(sv[1]);
}

TEST(RegistryTest, NoDescriptorForTheWakeUpSocketFailsInit)
{
	SKIP_IF_WAKE_PATH_IS_ANOTHER_USERS();
	remove_wake_path_at_exit();
	// Use up every descriptor below a lowered limit, so that socket() fails with EMFILE.
	// The capture opens its file first and reads it back only once the limit is restored.
	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
	::testing::internal::CaptureStdout();
	struct rlimit low = saved;
	// Only the soft limit drops; with the hard limit unchanged, it can be raised again without
	// privileges.
	low.rlim_cur = 64;
	const bool lowered = setrlimit(RLIMIT_NOFILE, &low) == 0;
	std::vector<int> filler;
	// Without the check on lowered, a failed setrlimit would have this loop fill the whole
	// original limit.
	for (int fd; lowered && (fd = dup(1)) >= 0;)
		filler.push_back(fd);
	const int result = inet_init();
	for (int fd : filler)
		close(fd);
	EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
	const std::string printed = ::testing::internal::GetCapturedStdout();
	// Asserted only after the descriptors, limit and output are restored, since a failed assertion
	// leaves the test at once.
	ASSERT_TRUE(lowered);

	EXPECT_EQ(result, -1);
	EXPECT_EQ(printed, "create sock failed!\ninit timer_triger_fd error.\n");
	EXPECT_EQ(registry().wake_fd, -1);
	// The flag is set before the wake-up socket is opened, so it stays 1 when opening fails.
	EXPECT_EQ(registry().initialized, 1);
	struct stat st;
	EXPECT_NE(stat(wake_path().c_str(), &st), 0); // never bound
	// Adding a timer without a wake-up socket still works.
	EXPECT_GE(inet_add_timer(timer_cb, nullptr, 1, INET_TIMER_ONCE), 0);
}

TEST(RegistryTest, DebugPrintsPrefixedAndBoundedMessages)
{
	struct Case {
		std::string message;
		std::string printed;
	};
	const std::string long_text(600, 'x');
	// The 498-character bound covers the message without its prefix: 600 characters are cut to
	// 498, and exactly 498 pass whole.
	const Case cases[] = {
	    {"hello 7\n", "[probe()]:[42]:hello 7\n"},
	    {"", "[probe()]:[42]:"},
	    {long_text, "[probe()]:[42]:" + std::string(498, 'x')},
	    {std::string(498, 'y'), "[probe()]:[42]:" + std::string(498, 'y')},
	};
	for (const Case &k : cases) {
		::testing::internal::CaptureStdout();
		EXPECT_EQ(inetd_debug("probe", 42, "%s", k.message.c_str()), 0);
		EXPECT_EQ(::testing::internal::GetCapturedStdout(), k.printed);
	}
	::testing::internal::CaptureStdout();
	EXPECT_EQ(inetd_debug("probe", -3, "%d-%s", 5, "z"), 0);
	EXPECT_EQ(inetd_debug(nullptr, 1, "x"), -1);
	const char *no_format = nullptr;
	EXPECT_EQ(inetd_debug("probe", 1, no_format), -1);
	// Only the first call printed: no newline is added to its text, and both null arguments are
	// refused silently.
	EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[probe()]:[-3]:5-z");
}

} // namespace
