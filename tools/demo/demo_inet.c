/*
 * The "inetd" event loop: a socket callback, a repeating timer that stops itself, a timer
 * added from another thread waking the loop, and a few socket helpers.
 */
#include "demo.h"

#include <cambase/inet.h>
#include <cambase/sock.h>
#include <cambase/sysutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

/* Callbacks run on the loop thread and report to the demo through this pipe. */
static int report[2] = {-1, -1};
static int repeat_handle = -1;
static int repeat_calls;

static void *loop_thread(void *unused)
{
	(void)unused;
	inet_start_loop();
	return NULL;
}

/* The library keeps its wake-up path for the life of the process; the demo tidies up. */
static void remove_wake_path(void)
{
	char path[32];

	snprintf(path, sizeof(path), "/tmp/inet_triger_%d", (int)getpid());
	unlink(path);
}

int demo_inet_loop_start(void)
{
	static int started;
	pthread_t tid;

	if (started)
		return 0;
	if (inet_init() == 0)
		atexit(remove_wake_path);
	if (pthread_create(&tid, NULL, loop_thread, NULL) != 0)
		return -1;
	pthread_detach(tid);
	started = 1;
	return 0;
}

static void tell(char what)
{
	if (write(report[1], &what, 1) != 1)
		perror("demo_inet: report");
}

/* Waits up to 5 s for the next report; 0 on time-out. */
static char next_report(void)
{
	struct pollfd p = {report[0], POLLIN, 0};
	char what = 0;

	if (poll(&p, 1, 5000) == 1 && read(report[0], &what, 1) == 1)
		return what;
	return 0;
}

static void on_readable(int fd)
{
	char c;

	if (read(fd, &c, 1) == 1)
		printf("  loop thread: descriptor %d readable, read '%c'\n", fd, c);
	tell('s');
}

static void on_repeat(void *user_data)
{
	(void)user_data;
	repeat_calls++;
	printf("  loop thread: repeating timer, call %d\n", repeat_calls);
	if (repeat_calls == 3)
		inet_del_timer(repeat_handle);
	tell('r');
}

static void on_once(void *user_data)
{
	*(uint64_t *)user_data = tolu_get_us();
	tell('o');
}

static int show_loop(void)
{
	int sv[2], handle, ok = 1, i;
	uint64_t added, fired = 0;

	if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
		return -1;
	handle = inet_add_socket(sv[0], on_readable, NULL, NULL);
	printf("watching descriptor %d as handle %d\n", sv[0], handle);
	if (write(sv[1], "h", 1) != 1 || next_report() != 's')
		ok = 0;
	inet_del_socket(handle);

	repeat_handle = inet_add_high_precision_timer(on_repeat, NULL, 50, INET_TIMER_REPEAT);
	for (i = 0; i < 3; i++)
		ok &= next_report() == 'r';
	printf("repeating 50 ms timer stopped itself after %d calls\n", repeat_calls);

	/* The loop now waits up to one second; a new timer wakes it at once. */
	usleep(200000);
	added = tolu_get_us();
	inet_add_high_precision_timer(on_once, &fired, 1, INET_TIMER_ONCE);
	ok &= next_report() == 'o';
	printf("1 ms timer added from the main thread fired after %.1f ms\n",
	       (double)(fired - added) / 1000.0);
	ok &= fired - added < 1000000;

	close(sv[0]);
	close(sv[1]);
	return ok ? 0 : -1;
}

static int show_sockets(void)
{
	int fd, ttl = 0, ok = 1;
	socklen_t len = sizeof(ttl);
	fd_set set;

	fd = sock_create_udp(INADDR_LOOPBACK, 0);
	if (fd < 0)
		return -1;
	printf("udp socket %d with port 0 stays unbound: local port %d\n", fd, sock_port_get(fd));
	sock_mcast_ttl(fd, 300);
	getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len);
	printf("sock_mcast_ttl(300) keeps the low byte: ttl %d\n", ttl);
	ok &= ttl == 44 && sock_port_get(fd) == 0;

	FD_ZERO(&set);
	printf("sock_fd_add: fd 0 -> max %d, fd %d -> max %d\n", sock_fd_add(0, -1, &set), fd,
	       sock_fd_add(fd, -1, &set));
	ok &= !FD_ISSET(0, &set) && FD_ISSET(fd, &set);
	close(fd);
	return ok ? 0 : -1;
}

int demo_inet(void)
{
	int rc;

	if (pipe(report) != 0 || demo_inet_loop_start() != 0)
		return -1;
	inetd_debug(__func__, __LINE__, "loop running on its own thread\n");
	rc = show_loop();
	rc |= show_sockets();
	close(report[0]);
	close(report[1]);
	return rc;
}
