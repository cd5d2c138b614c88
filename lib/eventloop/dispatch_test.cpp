// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Socket dispatch with real descriptors, one loop pass at a time on the test thread.
#include "eventloop/testing/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace
{

using namespace inet_test;

// What the callbacks saw, in order: "r<fd>" for a ready call, "p<fd>" for a post call made
// by the entry watching fd.
std::vector<std::string> events;
int handles[FD_SETSIZE];
int delete_on_ready = -1; // handle to delete from a ready callback
fd_set last_post_set;
int extra_fd = -1; // added to the read set by fdset callbacks

void record_ready(int fd)
{
	events.push_back("r" + std::to_string(fd));
	if (delete_on_ready >= 0) {
		EXPECT_EQ(inet_del_socket(delete_on_ready), 0);
		delete_on_ready = -1;
	}
}

template <int Fd> void record_post(fd_set *set)
{
	events.push_back("p" + std::to_string(Fd));
	last_post_set = *set;
}

int want_write(int max_fd, fd_set *, fd_set *write_set)
{
	for (int fd = 0; fd <= max_fd; fd++) {
		if (handles[fd] >= 0)
			FD_SET(fd, write_set);
	}
	return max_fd;
}

int add_extra(int max_fd, fd_set *read_set, fd_set *)
{
	FD_SET(extra_fd, read_set);
	return extra_fd > max_fd ? extra_fd : max_fd;
}

// Records the sets and the timeout every select is given, and waits at most 20 ms of it so
// that passes that time out stay quick.
struct SelectCall {
	int nfds;
	fd_set read_in;
	struct timeval timeout;
	int result;
};
std::vector<SelectCall> selects;
int recording_select(int nfds, fd_set *r, fd_set *w, fd_set *e, struct timeval *tv)
{
	SelectCall call{nfds, *r, *tv, 0};
	struct timeval shortened = *tv;
	if (shortened.tv_sec > 0 || shortened.tv_usec > 20000)
		shortened = {0, 20000};
	call.result = select(nfds, r, w, e, &shortened);
	selects.push_back(call);
	return call.result;
}

class DispatchTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		for (int &h : handles)
			h = -1;
		events.clear();
		selects.clear();
		delete_on_ready = -1;
		extra_fd = -1;
		ops().wait = recording_select;
		ops().sleep_us = recorded_sleep;
		ASSERT_EQ(init_registry(), 0);
		// One pass frees what the case before left deleted (in a process of its own: a
		// first pass with nothing to do).
		state = loop_begin();
		pass();
		events.clear();
		selects.clear();
		state = loop_begin();
	}
	// Every entry a case left is deleted (the next case's first pass frees it) before its
	// descriptors close, so that the cases can run in order in one process.
	void TearDown() override
	{
		{
			registry_lock held;
			struct list_head *pos;
			list_for_each(pos, &registry().sock_list)
			{
				sock_of(pos)->fd = -1;
				sock_of(pos)->ready_cb = nullptr;
			}
			list_for_each(pos, &registry().timer_list) timer_of(pos)->cb = nullptr;
		}
		// Wake-ups the case left unread.
		char buf[32];
		while (recv(registry().wake_fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
		}
		for (int fd : fds)
			close(fd);
	}
	// A connected pair; returns the end the loop watches.
	int pair()
	{
		int sv[2];
		EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
		fds.push_back(sv[0]);
		fds.push_back(sv[1]);
		peer[sv[0]] = sv[1];
		return sv[0];
	}
	void make_readable(int fd) { ASSERT_EQ(write(peer[fd], "x", 1), 1); }
	int watch(int fd, inet_post_select_cb post = nullptr, inet_fdset_cb fdset = nullptr)
	{
		handles[fd] = inet_add_socket(fd, record_ready, fdset, post);
		EXPECT_GE(handles[fd], 0);
		return handles[fd];
	}
	void pass() { loop_pass(state); }

	loop_state state;
	std::vector<int> fds;
	int peer[FD_SETSIZE] = {};
};

TEST_F(DispatchTest, ReadableSocketGetsItsCallback)
{
	int a = pair();
	watch(a);
	pass();
	EXPECT_TRUE(events.empty()); // nothing to read: the wait timed out
	EXPECT_EQ(state.wait_result, 0);
	EXPECT_TRUE(FD_ISSET(a, &selects.back().read_in));

	make_readable(a);
	pass();
	EXPECT_EQ(events, std::vector<std::string>{"r" + std::to_string(a)});
	EXPECT_EQ(state.wait_result, 1);
}

TEST_F(DispatchTest, UdpDatagramOnLoopbackIsDispatched)
{
	int rx = socket(AF_INET, SOCK_DGRAM, 0), tx = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_GE(rx, 0);
	ASSERT_GE(tx, 0);
	fds.push_back(rx);
	fds.push_back(tx);
	struct sockaddr_in addr {
	};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(addr);
	ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
	ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr *>(&addr), &len), 0);
	watch(rx);
	ASSERT_EQ(sendto(tx, "ping", 4, 0, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 4);
	// Delivery on loopback is immediate, but allow a few passes.
	for (int i = 0; i < 100 && events.empty(); i++)
		pass();
	EXPECT_EQ(events, std::vector<std::string>{"r" + std::to_string(rx)});
}

TEST_F(DispatchTest, ReadableAndWritableGivesOneCallPerPass)
{
	int a = pair();
	watch(a, nullptr, want_write);
	make_readable(a);
	pass();
	pass();
	const std::string r = "r" + std::to_string(a);
	EXPECT_EQ(events, (std::vector<std::string>{r, r}));
	// Writable only (nothing left to read after draining) still gets its call.
	char buf[8];
	ASSERT_EQ(read(a, buf, sizeof(buf)), 1);
	pass();
	EXPECT_EQ(events.size(), 3u);
}

TEST_F(DispatchTest, PostSelectRunsAfterEveryPassWithActivity)
{
	int a = pair(), b = pair();
	watch(a, record_post<1>);
	watch(b, record_post<2>); // newest: walked first
	make_readable(a);
	pass();
	const std::string ra = "r" + std::to_string(a);
	// Both post callbacks run, whether or not their own descriptor was ready.
	EXPECT_EQ(events, (std::vector<std::string>{"p2", ra, "p1"}));
	EXPECT_TRUE(FD_ISSET(a, &last_post_set));
	EXPECT_FALSE(FD_ISSET(b, &last_post_set));
	char buf[8];
	ASSERT_EQ(read(a, buf, sizeof(buf)), 1);

	// A pass that timed out: none.
	events.clear();
	pass();
	EXPECT_EQ(state.wait_result, 0);
	EXPECT_TRUE(events.empty());

	// Only the wake-up socket was readable: post callbacks run, ready callbacks do not.
	ASSERT_GE(inet_add_high_precision_timer([](void *) {}, nullptr, 60000, INET_TIMER_ONCE), 0);
	pass();
	EXPECT_EQ(state.wait_result, 1);
	EXPECT_EQ(events, (std::vector<std::string>{"p2", "p1"}));
	EXPECT_TRUE(FD_ISSET(registry().wake_fd, &last_post_set));
	// The datagram was drained: the next pass times out.
	events.clear();
	pass();
	EXPECT_EQ(state.wait_result, 0);
	EXPECT_TRUE(events.empty());
}

TEST_F(DispatchTest, ReadyCallbackDeletingItsOwnEntryStillGetsItsPostCall)
{
	int a = pair(), b = pair();
	watch(a, record_post<1>);
	int hb = watch(b, record_post<2>);
	make_readable(a);
	make_readable(b);
	delete_on_ready = hb;
	pass();
	const std::string ra = "r" + std::to_string(a), rb = "r" + std::to_string(b);
	EXPECT_EQ(events, (std::vector<std::string>{rb, "p2", ra, "p1"}));
	EXPECT_EQ(sock_count(), 2); // marked only

	events.clear();
	pass();
	EXPECT_EQ(events, (std::vector<std::string>{ra, "p1"}));
	EXPECT_EQ(sock_count(), 1);
	EXPECT_EQ(inet_del_socket(hb), -1);
}

TEST_F(DispatchTest, ReadyCallbackDeletingTheNextEntrySilencesIt)
{
	int a = pair(), b = pair();
	int ha = watch(a, record_post<1>);
	watch(b, record_post<2>); // walked before a
	make_readable(a);
	make_readable(b);
	delete_on_ready = ha;
	pass();
	EXPECT_EQ(events, (std::vector<std::string>{"r" + std::to_string(b), "p2"}));
	EXPECT_EQ(sock_count(), 1); // freed by the same walk
}

TEST_F(DispatchTest, PiledUpWakeUpsAreDrainedOnePerPass)
{
	watch(pair(), record_post<1>);
	for (int i = 0; i < 3; i++) {
		ASSERT_GE(
		    inet_add_high_precision_timer([](void *) {}, nullptr, 60000, INET_TIMER_ONCE),
		    0);
	}
	// Each of the three datagrams ends one select at once; then the waits time out.
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		pass();
		EXPECT_EQ(state.wait_result, 1);
		EXPECT_TRUE(FD_ISSET(registry().wake_fd, &last_post_set));
	}
	EXPECT_EQ(events, (std::vector<std::string>{"p1", "p1", "p1"}));
	pass();
	EXPECT_EQ(state.wait_result, 0);
	EXPECT_EQ(events.size(), 3u);
}

TEST_F(DispatchTest, DeletedEntriesAreFreedAndReaddable)
{
	std::vector<int> ends;
	for (int i = 0; i < 20; i++) {
		ends.push_back(pair());
		watch(ends.back());
	}
	for (int fd : ends)
		ASSERT_EQ(inet_del_socket(handles[fd]), 0);
	EXPECT_EQ(sock_count(), 20);
	make_readable(ends[0]);
	pass();
	EXPECT_EQ(sock_count(), 0);
	EXPECT_TRUE(events.empty());
	// Deleted entries put nothing into the sets: only the wake-up socket is watched.
	EXPECT_EQ(selects.back().nfds, registry().wake_fd + 1);

	watch(ends[0]);
	pass();
	EXPECT_EQ(events, std::vector<std::string>{"r" + std::to_string(ends[0])});
}

TEST_F(DispatchTest, DescriptorZeroIsWatchedLikeAnyOther)
{
	// A daemon that closed its standard input gets 0 for its next socket.
	int a = pair();
	make_readable(a);
	ASSERT_EQ(dup2(a, 0), 0);
	handles[0] = inet_add_socket(0, record_ready, nullptr, nullptr);
	ASSERT_GE(handles[0], 0);
	pass();
	EXPECT_TRUE(FD_ISSET(0, &selects.back().read_in));
	EXPECT_EQ(events, std::vector<std::string>{"r0"});
}

TEST_F(DispatchTest, FdsetCallbackAddsDescriptorsSeenByPostSelect)
{
	int a = pair(), hidden = pair();
	extra_fd = hidden;
	watch(a, record_post<1>, add_extra);
	make_readable(hidden);
	pass();
	EXPECT_EQ(selects.back().nfds, std::max({a, hidden, registry().wake_fd}) + 1);
	// hidden is nobody's entry: no ready call, but the post callback sees it.
	EXPECT_EQ(events, std::vector<std::string>{"p1"});
	EXPECT_TRUE(FD_ISSET(hidden, &last_post_set));
}

int overreaching_fdset(int, fd_set *, fd_set *)
{
	return 100000;
}

TEST_F(DispatchTest, FdsetCallbackCannotPushSelectPastTheSets)
{
	watch(pair(), nullptr, overreaching_fdset);
	pass();
	EXPECT_EQ(selects.back().nfds, FD_SETSIZE);
}

TEST_F(DispatchTest, SelectFailureRunsTimersAndSleepsInstead)
{
	int a = pair();
	watch(a, record_post<1>);
	make_readable(a);
	static int fired = 0;
	ASSERT_GE(
	    inet_add_high_precision_timer([](void *) { fired++; }, nullptr, 1, INET_TIMER_ONCE), 0);
	// A watched descriptor closed before its entry was deleted: select fails with EBADF.
	close(a);
	close(peer[a]);
	fds.clear();
	usleep(2000); // let the 1 ms timer come due
	const int sleeps_before = sleeps.load();
	pass();
	EXPECT_EQ(state.wait_result, -1);
	EXPECT_TRUE(events.empty());
	EXPECT_EQ(fired, 1);
	EXPECT_EQ(sleeps.load(), sleeps_before + 1);
	EXPECT_EQ(last_sleep_us.load(), 1000000u); // no timers left
}

TEST_F(DispatchTest, WaitsFollowThePassBefore)
{
	const int sleeps_before = sleeps.load();
	pass(); // first pass: 1000 us
	ASSERT_EQ(selects.size(), 1u);
	EXPECT_EQ(selects[0].timeout.tv_sec, 0);
	EXPECT_EQ(selects[0].timeout.tv_usec, 1000);
	EXPECT_EQ(selects[0].nfds, registry().wake_fd + 1);
	// With only the wake-up socket and no timers, a one-second wait in select.
	EXPECT_EQ(state.wait.tv_sec, 1);
	EXPECT_EQ(state.wait.tv_usec, 0);
	pass();
	EXPECT_EQ(selects[1].timeout.tv_sec, 1);
	EXPECT_EQ(selects[1].timeout.tv_usec, 0);
	EXPECT_EQ(sleeps.load(), sleeps_before);
}

} // namespace
