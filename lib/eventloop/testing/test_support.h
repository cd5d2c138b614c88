/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Helpers shared by the event-loop tests: the wake-up path, descriptor counting, seams for
// the clock and the wait, and bounded waiting.
#ifndef CAMBASE_EVENTLOOP_TEST_SUPPORT_H
#define CAMBASE_EVENTLOOP_TEST_SUPPORT_H

#include "eventloop/loop.h"
#include "eventloop/registry.h"
#include "eventloop/testing/wake_path.h"
#include "foundation/testing/test_fd_count.h"

#include <atomic>
#include <chrono>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace inet_test
{

using namespace cambase::inet;

inline std::string wake_path(pid_t pid = getpid())
{
	char path[WAKE_PATH_SIZE];
	wake_path_of(path, sizeof(path), pid);
	return path;
}

// The library removes its wake-up path only at a normal exit; a test process removes a file left
// at its own path by an earlier process with the same id, and its own on any exit.
inline void remove_wake_path_at_exit()
{
	// Once: a later case in the same process must find the path its registry bound.
	static bool registered = false;
	if (!registered) {
		registered = true;
		unlink(wake_path().c_str());
		atexit([] { unlink(wake_path().c_str()); });
	}
}

// Another user's file at this process's path (left by a root run before the library removed
// its paths at exit): the path cannot be had, and the library falls back to an abstract
// address. Tests of the named path skip then.
inline bool wake_path_is_another_users()
{
	struct stat st;
	return lstat(wake_path().c_str(), &st) == 0 && st.st_uid != geteuid();
}

#define SKIP_IF_WAKE_PATH_IS_ANOTHER_USERS()                                                       \
	do {                                                                                       \
		if (inet_test::wake_path_is_another_users())                                       \
			GTEST_SKIP() << inet_test::wake_path() << " belongs to another user";      \
	} while (0)

// inet_init on a clean path; returns its result.
inline int init_registry()
{
	remove_wake_path_at_exit();
	return inet_init();
}

using cambase::test::open_descriptors;

inline int count_list(struct list_head *head)
{
	registry_lock held;
	int n = 0;
	struct list_head *pos;
	list_for_each(pos, head)
	{
		n++;
	}
	return n;
}

inline int timer_count()
{
	return count_list(&registry().timer_list);
}

inline int sock_count()
{
	return count_list(&registry().sock_list);
}

inline inet_timer_entry *find_timer(int handle)
{
	registry_lock held;
	struct list_head *pos;
	list_for_each(pos, &registry().timer_list)
	{
		if (timer_of(pos)->handle == handle)
			return timer_of(pos);
	}
	return nullptr;
}

// Polls pred every millisecond for up to limit; true once pred holds.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
	auto end = std::chrono::steady_clock::now() + limit;
	while (!pred()) {
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

// A clock the test moves by hand.
inline std::atomic<uint64_t> fake_now{1000000000};
inline uint64_t fake_clock()
{
	return fake_now.load();
}
inline void use_fake_clock()
{
	ops().now_us = fake_clock;
}

// A sleep that only records what it was asked for.
inline std::atomic<int> sleeps{0};
inline std::atomic<uint64_t> last_sleep_us{0};
inline int recorded_sleep(unsigned int us)
{
	sleeps++;
	last_sleep_us = us;
	return 0;
}

inline void start_loop_thread()
{
	std::thread(inet_start_loop).detach();
}

} // namespace inet_test

#endif
