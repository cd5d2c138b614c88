// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The event loop against its C library: the loop on a thread of its own (pthread, the thread
 * name), the wake-up socket, select on a socket on loopback, and callbacks that call the
 * registry while the loop holds its recursive lock (PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP).
 */
#include "eventloop/testing/wake_path.h"
#include "testing/libc_check/check.h"
#include "testing/libc_check/sandbox.h"

#include <cambase/inet.h>
#include <cambase/sock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdatomic.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>

static pthread_t loop_thread;
static char wake_path[WAKE_PATH_SIZE];

static void *run_loop(void *unused)
{
	(void)unused;
	inet_start_loop();
}

/* inet_init and the loop thread; the wake-up path goes when the case ends (finish). */
static void start_loop(void)
{
	wake_path_of(wake_path, sizeof(wake_path), (int)getpid());
	unlink(wake_path); /* left by an earlier process with this id */
	CHECK_REQUIRE(inet_init() == 0);
	CHECK_REQUIRE(pthread_create(&loop_thread, NULL, run_loop, NULL) == 0);
}

static void finish(void)
{
	unlink(wake_path);
}

/* Waits (bounded, generously) until *counter reaches n; returns whether it did. */
static int wait_for(atomic_int *counter, int n)
{
	for (int i = 0; i < 1000 && atomic_load(counter) < n; i++)
		usleep(10 * 1000);
	return atomic_load(counter) >= n;
}

static void settle(void)
{
	usleep(300 * 1000);
}

/* ---- timers ---- */

static atomic_int once_calls, repeat_calls, nested_calls, off_thread;
static char loop_name[17];
static int repeat_handle;

static void note_thread(void)
{
	if (!pthread_equal(pthread_self(), loop_thread))
		atomic_fetch_add(&off_thread, 1);
}

static void nested_timer(void *data)
{
	note_thread();
	CHECK(data == &nested_calls);
	atomic_fetch_add(&nested_calls, 1);
}

static void once_timer(void *data)
{
	note_thread();
	CHECK(data == NULL);
	prctl(PR_GET_NAME, loop_name, 0, 0, 0);
	/* the registry's lock is held here; it is recursive */
	CHECK(inet_add_high_precision_timer(nested_timer, &nested_calls, 10, INET_TIMER_ONCE) >= 0);
	atomic_fetch_add(&once_calls, 1);
}

static void repeat_timer(void *data)
{
	note_thread();
	CHECK(data == &repeat_calls);
	if (atomic_fetch_add(&repeat_calls, 1) + 1 == 3)
		CHECK_EQ(inet_del_timer(repeat_handle), 0);
}

static void timers_fire_on_the_loop_thread(void)
{
	start_loop();
	settle(); /* the loop waits in select now: the new timers must wake it */
	CHECK(inet_add_high_precision_timer(once_timer, NULL, 20, INET_TIMER_ONCE) >= 0);
	repeat_handle =
	    inet_add_high_precision_timer(repeat_timer, &repeat_calls, 30, INET_TIMER_REPEAT);
	CHECK(repeat_handle >= 0);
	CHECK(wait_for(&once_calls, 1));
	CHECK(wait_for(&nested_calls, 1));
	CHECK(wait_for(&repeat_calls, 3));
	settle();
	CHECK_EQ(atomic_load(&once_calls), 1);
	CHECK_EQ(atomic_load(&nested_calls), 1);
	CHECK_EQ(atomic_load(&repeat_calls), 3); /* deleted by its own callback */
	CHECK_EQ(atomic_load(&off_thread), 0);
	CHECK_STR(loop_name, "inet_loop");
	/* freed by the loop by now */
	CHECK_EQ(inet_del_timer(repeat_handle), -1);
	finish();
}

/* ---- a socket on loopback ---- */

static atomic_int ready_calls, fdset_calls, post_calls;
static int sock_handle, ready_fd;
static char received[16];

static void on_ready(int fd)
{
	note_thread();
	CHECK_EQ(fd, ready_fd);
	const ssize_t n = recv(fd, received, sizeof(received) - 1, 0);
	CHECK_EQ(n, 4);
	if (n > 0)
		received[n] = '\0';
	CHECK_EQ(inet_del_socket(sock_handle), 0); /* the callback deletes its own entry */
	atomic_fetch_add(&ready_calls, 1);
}

static int on_fdset(int max_fd, fd_set *read_set, fd_set *write_set)
{
	note_thread();
	CHECK(FD_ISSET(ready_fd, read_set));
	CHECK(!FD_ISSET(ready_fd, write_set));
	atomic_fetch_add(&fdset_calls, 1);
	return max_fd;
}

static void on_post_select(fd_set *read_set)
{
	note_thread();
	(void)read_set;
	atomic_fetch_add(&post_calls, 1);
}

static void send_to(uint16_t port, const char *text)
{
	const int out = socket(AF_INET, SOCK_DGRAM, 0);
	struct sockaddr_in to;
	memset(&to, 0, sizeof(to));
	to.sin_family = AF_INET;
	to.sin_port = htons(port);
	to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	CHECK(sendto(out, text, strlen(text), 0, (struct sockaddr *)&to, sizeof(to)) ==
	      (ssize_t)strlen(text));
	close(out);
}

static int added_again;
static void add_again(void)
{
	added_again = inet_add_socket(ready_fd, on_ready, NULL, NULL);
}

/* A port on loopback that was free a moment ago. */
static int free_port(void)
{
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	struct sockaddr_in at;
	memset(&at, 0, sizeof(at));
	at.sin_family = AF_INET;
	at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(at);
	if (fd < 0 || bind(fd, (struct sockaddr *)&at, sizeof(at)) != 0 ||
	    getsockname(fd, (struct sockaddr *)&at, &len) != 0)
		return -1;
	close(fd);
	return ntohs(at.sin_port);
}

static void a_socket_on_loopback_is_served(void)
{
	const char *why = sandbox_own_loopback();
	if (why)
		check_skip("%s", why);
	start_loop();
	const int port = free_port();
	CHECK_REQUIRE(port > 0);
	ready_fd = sock_create_udp(INADDR_LOOPBACK, port);
	CHECK_REQUIRE(ready_fd > 0);
	CHECK_EQ(sock_port_get(ready_fd), port);
	CHECK_EQ(sock_addr_get(ready_fd), INADDR_LOOPBACK);
	CHECK_EQ(sock_non_block(ready_fd), 0);
	sock_handle = inet_add_socket(ready_fd, on_ready, on_fdset, on_post_select);
	CHECK_REQUIRE(sock_handle >= 0);
	char text[80], expected[80];
	snprintf(expected, sizeof(expected), "inet_add_socket():sock %d add failed, duplicate.\n",
		 ready_fd);
	CHECK_STR(check_output(1, add_again, text, sizeof(text)), expected);
	CHECK_EQ(added_again, -1);
	CHECK(wait_for(&fdset_calls, 1)); /* watched from the next pass */
	send_to((uint16_t)port, "ping");
	CHECK(wait_for(&ready_calls, 1));
	CHECK_STR(received, "ping");
	CHECK(atomic_load(&post_calls) >= 1);
	/* deleted: a second datagram is no one's business, the descriptor may be watched again */
	send_to((uint16_t)port, "pong");
	settle();
	CHECK_EQ(atomic_load(&ready_calls), 1);
	const int again = inet_add_socket(ready_fd, on_ready, NULL, NULL);
	CHECK(again >= 0);
	CHECK_EQ(inet_del_socket(again), 0);
	CHECK_EQ(atomic_load(&off_thread), 0);
	close(ready_fd);
	finish();
}

/* ---- arguments and messages ---- */

static void never(void *data)
{
	(void)data;
	CHECK(0);
}

static void never_ready(int fd)
{
	(void)fd;
	CHECK(0);
}

static int second_init_result, debug_result;
static void second_init(void)
{
	second_init_result = inet_init();
}
static void debug_line(void)
{
	debug_result = inetd_debug("probe", 42, "%s=%d\n", "speed", -7);
}

static void bad_arguments_are_refused(void)
{
	start_loop();
	CHECK_EQ(inet_add_high_precision_timer(never, NULL, 0, INET_TIMER_ONCE), -1);
	CHECK_EQ(inet_add_high_precision_timer(NULL, NULL, 10, INET_TIMER_ONCE), -1);
	CHECK_EQ(inet_add_high_precision_timer(never, NULL, 10, 0), -1);
	CHECK_EQ(inet_add_high_precision_timer(never, NULL, 10, 2), -1);
	CHECK_EQ(inet_add_timer(never, NULL, 0, INET_TIMER_REPEAT), -1);
	CHECK_EQ(inet_add_socket(-1, never_ready, NULL, NULL), -1);
	CHECK_EQ(inet_add_socket(3, NULL, NULL, NULL), -1);
	CHECK_EQ(inet_del_timer(-1), -1);
	CHECK_EQ(inet_del_socket(-1), -1);
	/* a descriptor beyond what select can watch, where the limit allows one */
	const int high = dup2(1, FD_SETSIZE + 10);
	if (high == FD_SETSIZE + 10) {
		CHECK_EQ(inet_add_socket(high, never_ready, NULL, NULL), -1);
		close(high);
	}
	char text[128];
	CHECK_STR(check_output(1, second_init, text, sizeof(text)),
		  "inetd has been initialized.\n");
	CHECK_EQ(second_init_result, 0);
	CHECK_STR(check_output(1, debug_line, text, sizeof(text)), "[probe()]:[42]:speed=-7\n");
	CHECK_EQ(debug_result, 0);
	CHECK_EQ(inetd_debug(NULL, 1, "x"), -1);
	finish();
}

CHECK_CASES({"timers_fire_on_the_loop_thread", timers_fire_on_the_loop_thread},
	    {"a_socket_on_loopback_is_served", a_socket_on_loopback_is_served},
	    {"bad_arguments_are_refused", bad_arguments_are_refused})
