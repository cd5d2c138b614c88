// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The loop on a thread of its own, with other threads adding and deleting entries.
#include "eventloop/testing/test_support.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <vector>

namespace
{

using namespace inet_test;
using std::chrono::milliseconds;

// Every select of the loop thread, as seen by a wrapper around the real one.
std::atomic<int> selects_started{0};
std::atomic<int> selects_done{0};
std::atomic<long> long_wait_remaining_us{-1}; // of the last 1 s wait that ended early
std::atomic<bool> long_wait_woken{false};
std::atomic<bool> in_long_wait{false};
char loop_thread_name[16];

int observed_select(int nfds, fd_set *r, fd_set *w, fd_set *e, struct timeval *tv)
{
	const bool long_wait = tv->tv_sec == 1 && tv->tv_usec == 0;
	if (selects_started++ == 0)
		prctl(PR_GET_NAME, loop_thread_name, 0, 0, 0);
	in_long_wait = long_wait;
	const int wake_fd = registry().wake_fd;
	int result = select(nfds, r, w, e, tv);
	if (long_wait && result > 0 && FD_ISSET(wake_fd, r)) {
		long_wait_remaining_us = tv->tv_sec * 1000000L + tv->tv_usec;
		long_wait_woken = true;
	}
	in_long_wait = false;
	selects_done++;
	return result;
}

// Lets the loop finish n more passes that reached select.
bool passes(int n)
{
	const int target = selects_done + n;
	return eventually([&] { return selects_done >= target; });
}

class LoopThreadTest : public ::testing::Test
{
protected:
	// One loop for the process: run whole (a test of its own), the cases meet what the cases
	// before them left in the registry; each leaves nothing behind.
	void SetUp() override
	{
		static bool started = false;
		if (!started) {
			started = true;
			ops().wait = observed_select;
			ASSERT_EQ(init_registry(), 0);
			start_loop_thread();
		}
		ASSERT_TRUE(passes(1));
	}
};

std::atomic<int> fired{0};
void count_fire(void *)
{
	fired++;
}

TEST_F(LoopThreadTest, LoopThreadIsNamed)
{
	EXPECT_STREQ(loop_thread_name, "inet_loop");
}

TEST_F(LoopThreadTest, TimerFromAnotherThreadWakesAWaitingLoop)
{
	// Idle loop: no timers, so it waits one second at a time.
	ASSERT_TRUE(eventually([] { return timer_count() == 0; }));
	ASSERT_TRUE(eventually([] { return in_long_wait.load(); }));
	long_wait_woken = false;
	long_wait_remaining_us = -1;
	ASSERT_GE(inet_add_high_precision_timer(count_fire, nullptr, 1, INET_TIMER_ONCE), 0);
	ASSERT_TRUE(eventually([] { return fired.load() == 1; }));
	// The one-second wait ended on the wake-up datagram, not on its time-out.
	EXPECT_TRUE(long_wait_woken.load());
	EXPECT_GT(long_wait_remaining_us.load(), 0);
	ASSERT_TRUE(eventually([] { return timer_count() == 0; }));
}

std::atomic<int> ready_calls{0};
std::atomic<int> last_ready_fd{-1};
void note_ready(int fd)
{
	ready_calls++;
	last_ready_fd = fd;
}

TEST_F(LoopThreadTest, SocketAddedFromAnotherThreadIsWatchedAndCanBeStopped)
{
	int sv[2];
	// A quick timer keeps the passes short (new sockets are taken in at the next pass).
	const int quick =
	    inet_add_high_precision_timer([](void *) {}, nullptr, 5, INET_TIMER_REPEAT);
	ASSERT_GE(quick, 0);
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
	ASSERT_EQ(write(sv[1], "x", 1), 1); // never read: ready on every pass
	int h = inet_add_socket(sv[0], note_ready, nullptr, nullptr);
	ASSERT_GE(h, 0);
	ASSERT_TRUE(eventually([] { return ready_calls.load() >= 3; }));
	EXPECT_EQ(last_ready_fd.load(), sv[0]);

	ASSERT_EQ(inet_del_socket(h), 0);
	const int calls = ready_calls;
	ASSERT_TRUE(passes(3));
	EXPECT_EQ(ready_calls.load(), calls);
	EXPECT_EQ(sock_count(), 0);
	close(sv[0]);
	close(sv[1]);
	EXPECT_EQ(inet_del_timer(quick), 0);
}

std::atomic<int> repeat_calls{0};
std::atomic<int> repeat_handle{-1};
void repeat_then_stop(void *)
{
	if (++repeat_calls == 5)
		inet_del_timer(repeat_handle);
}

TEST_F(LoopThreadTest, RepeatingTimerRunsUntilItDeletesItself)
{
	// Under the lock, so the handle is known before the first call can happen.
	{
		registry_lock held;
		repeat_handle =
		    inet_add_high_precision_timer(repeat_then_stop, nullptr, 2, INET_TIMER_REPEAT);
	}
	ASSERT_GE(repeat_handle.load(), 0);
	ASSERT_TRUE(eventually([] { return timer_count() == 0; }));
	EXPECT_EQ(repeat_calls.load(), 5);
}

// Threads add and delete timers and sockets while callbacks on the loop thread do the same.
std::atomic<int> chained{0};
void add_from_callback(void *)
{
	if (chained++ < 50)
		inet_add_high_precision_timer(add_from_callback, nullptr, 1, INET_TIMER_ONCE);
}
void ignore_fd(int) {}

TEST_F(LoopThreadTest, ConcurrentAddsAndDeletesLeaveNothingBehind)
{
	ASSERT_GE(inet_add_high_precision_timer(add_from_callback, nullptr, 1, INET_TIMER_ONCE), 0);
	std::vector<std::thread> workers;
	for (int t = 0; t < 4; t++) {
		workers.emplace_back([t] {
			int sv[2];
			ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
			ASSERT_EQ(write(sv[1], "x", 1), 1);
			for (int i = 0; i < 300; i++) {
				int th = inet_add_high_precision_timer(
				    count_fire, nullptr, 1 + i % 3,
				    i % 2 ? INET_TIMER_REPEAT : INET_TIMER_ONCE);
				int sh = inet_add_socket(sv[0], ignore_fd, nullptr, nullptr);
				ASSERT_GE(th, 0);
				ASSERT_GE(sh, 0) << "thread " << t;
				if (i % 7 == 0)
					std::this_thread::sleep_for(milliseconds(1));
				ASSERT_EQ(inet_del_socket(sh), 0);
				if (i % 2) {
					ASSERT_EQ(inet_del_timer(th), 0);
				}
			}
			close(sv[0]);
			close(sv[1]);
		});
	}
	for (auto &w : workers)
		w.join();
	ASSERT_TRUE(eventually([] { return chained.load() > 50; }));
	// One-shot timers fire and are freed, deleted entries go on the next walks.
	ASSERT_TRUE(eventually([] { return timer_count() == 0 && sock_count() == 0; }));
	EXPECT_GE(fired.load(), 1);
}

} // namespace
