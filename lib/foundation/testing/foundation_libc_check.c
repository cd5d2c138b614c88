// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The foundation family against its C library: the command runner's signal and descriptor
 * state around fork and exec, the clocks, the page-cache advice (posix_fadvise, whose ARM
 * system call takes its arguments in an order of its own) and the printf-made texts.
 */
#include "testing/libc_check/check.h"

#include <cambase/bytes.h>
#include <cambase/sysutil.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/vfs.h>
#include <time.h>

/* A scratch directory of this case's own; removed by the case. */
static char scratch[PATH_MAX];

static void make_scratch(void)
{
	const char *tmp = getenv("TMPDIR");
	snprintf(scratch, sizeof(scratch), "%s/cambase-check.XXXXXX", tmp && *tmp ? tmp : "/tmp");
	CHECK_REQUIRE(mkdtemp(scratch) != NULL);
}

static void file_in_scratch(char *path, size_t size, const char *name)
{
	snprintf(path, size, "%s/%s", scratch, name);
}

/* The text the file holds (up to size - 1 bytes), "" when it is missing. */
static const char *file_text(const char *path, char *text, size_t size)
{
	text[0] = '\0';
	FILE *f = fopen(path, "r");
	if (!f)
		return text;
	const size_t n = fread(text, 1, size - 1, f);
	text[n] = '\0';
	fclose(f);
	return text;
}

static void remove_scratch(void)
{
	char command[PATH_MAX + 16];
	snprintf(command, sizeof(command), "rm -rf '%s'", scratch);
	CHECK_EQ(system(command), 0);
}

/* ---- tolu_system ---- */

static void command_runs_to_its_end_whatever_its_status(void)
{
	make_scratch();
	char path[PATH_MAX + 8], command[2 * PATH_MAX], text[64];
	file_in_scratch(path, sizeof(path), "ran");
	snprintf(command, sizeof(command), "echo ran > '%s'; exit 3", path);
	CHECK_EQ(tolu_system(command), 0);
	CHECK_STR(file_text(path, text, sizeof(text)), "ran\n");
	CHECK_EQ(tolu_system("/nonexistent/command 2>/dev/null"), 0);
	CHECK_EQ(tolu_system(NULL), -1);
	remove_scratch();
}

static volatile sig_atomic_t interrupts, quits;
static void count_interrupt(int sig)
{
	(void)sig;
	interrupts++;
}
static void count_quit(int sig)
{
	(void)sig;
	quits++;
}

static int is_blocked(int sig)
{
	sigset_t now;
	sigprocmask(SIG_SETMASK, NULL, &now);
	return sigismember(&now, sig);
}

static void command_restores_signal_actions_and_mask(void)
{
	struct sigaction mine;
	memset(&mine, 0, sizeof(mine));
	mine.sa_handler = count_interrupt;
	mine.sa_flags = SA_RESTART;
	sigemptyset(&mine.sa_mask);
	sigaddset(&mine.sa_mask, SIGUSR1);
	CHECK_REQUIRE(sigaction(SIGINT, &mine, NULL) == 0);
	signal(SIGQUIT, SIG_DFL);
	sigset_t block;
	sigemptyset(&block);
	sigaddset(&block, SIGUSR2);
	sigprocmask(SIG_BLOCK, &block, NULL);

	CHECK_EQ(tolu_system("true"), 0);
	struct sigaction now;
	CHECK_REQUIRE(sigaction(SIGINT, NULL, &now) == 0);
	CHECK(now.sa_handler == count_interrupt);
	CHECK(now.sa_flags & SA_RESTART);
	CHECK(sigismember(&now.sa_mask, SIGUSR1));
	CHECK_REQUIRE(sigaction(SIGQUIT, NULL, &now) == 0);
	CHECK(now.sa_handler == SIG_DFL);
	CHECK(is_blocked(SIGUSR2));
	CHECK(!is_blocked(SIGCHLD));

	/* a SIGCHLD the caller blocked stays blocked */
	sigaddset(&block, SIGCHLD);
	sigprocmask(SIG_BLOCK, &block, NULL);
	CHECK_EQ(tolu_system("true"), 0);
	CHECK(is_blocked(SIGCHLD));
}

/* The command signals its caller, which ignores both signals while the command runs. */
static void command_ignores_interrupt_and_quit_while_it_runs(void)
{
	signal(SIGINT, count_interrupt);
	signal(SIGQUIT, count_quit);
	CHECK_EQ(tolu_system("kill -INT $PPID; kill -QUIT $PPID"), 0);
	CHECK_EQ(interrupts, 0);
	CHECK_EQ(quits, 0);
	/* the handlers are back: the same signals now arrive */
	raise(SIGINT);
	raise(SIGQUIT);
	CHECK_EQ(interrupts, 1);
	CHECK_EQ(quits, 1);
}

/*
 * A SIGCHLD handler that reaps children could take the command's child from tolu_system's
 * wait; SIGCHLD is held until that wait is over. The command sends one while it surely still
 * runs; the handler notes whether any child was left to see.
 */
static volatile sig_atomic_t chld_runs, chld_saw_child;
static void reap_children(int sig)
{
	(void)sig;
	const int saved = errno;
	chld_runs++;
	if (waitpid(-1, NULL, WNOHANG) >= 0)
		chld_saw_child = 1;
	errno = saved;
}

static void command_holds_sigchld_until_its_child_is_reaped(void)
{
	struct sigaction reap;
	memset(&reap, 0, sizeof(reap));
	reap.sa_handler = reap_children;
	sigemptyset(&reap.sa_mask);
	CHECK_REQUIRE(sigaction(SIGCHLD, &reap, NULL) == 0);
	CHECK_EQ(tolu_system("kill -CHLD $PPID; exit 0"), 0);
	CHECK(chld_runs >= 1); /* delivered once tolu_system unblocked it */
	CHECK_EQ(chld_saw_child, 0);
}

static void command_closes_descriptors_above_two_in_the_child(void)
{
	make_scratch();
	const int null_fd = open("/dev/null", O_RDONLY);
	CHECK_REQUIRE(null_fd >= 0);
	CHECK_REQUIRE(dup2(null_fd, 40) == 40);
	int pipe_fd[2];
	CHECK_REQUIRE(pipe(pipe_fd) == 0);
	char expected[64] = "";
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) != -1)
			strcat(expected, fd == 0 ? " 0" : fd == 1 ? " 1" : " 2");
	}
	char path[PATH_MAX + 8], command[2 * PATH_MAX + 256], text[128];
	file_in_scratch(path, sizeof(path), "fds");
	/* the shell looks at its own table: /proc/$$/fd */
	snprintf(command, sizeof(command),
		 "r=; for fd in 0 1 2 %d %d %d 40; do [ -e /proc/$$/fd/$fd ] && r=\"$r $fd\"; "
		 "done; echo \"$r\" > '%s'",
		 null_fd, pipe_fd[0], pipe_fd[1], path);
	CHECK_EQ(tolu_system(command), 0);
	strcat(expected, "\n");
	CHECK_STR(file_text(path, text, sizeof(text)), expected);
	/* the caller's own descriptors stay open */
	CHECK(fcntl(40, F_GETFD) != -1);
	CHECK(fcntl(pipe_fd[1], F_GETFD) != -1);
	remove_scratch();
}

/* ---- clocks ---- */

static uint64_t monotonic_us(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

static void clocks_follow_the_kernel(void)
{
	const uint64_t before = monotonic_us();
	const uint64_t us = tolu_get_us();
	const uint64_t after = monotonic_us();
	CHECK(before <= us && us <= after);
	struct sysinfo info;
	CHECK_REQUIRE(sysinfo(&info) == 0);
	const int uptime = get_sys_uptime();
	CHECK(uptime >= info.uptime && uptime <= info.uptime + 5);
	CHECK(uptime >= (int)(before / 1000000u) - 1);
}

/* ---- page cache ---- */

/* Which of the file's first pages are in the page cache: bit i for page i. */
static unsigned resident_pages(int fd, size_t pages, long page)
{
	void *map = mmap(NULL, pages * (size_t)page, PROT_READ, MAP_SHARED, fd, 0);
	if (map == MAP_FAILED)
		return ~0u;
	unsigned char vec[8] = {0};
	unsigned bits = 0;
	if (mincore(map, pages * (size_t)page, vec) == 0) {
		for (size_t i = 0; i < pages; i++)
			bits |= (vec[i] & 1u) << i;
	} else {
		bits = ~0u;
	}
	munmap(map, pages * (size_t)page);
	return bits;
}

static int statfs_is_memory(const char *path)
{
	struct statfs fs;
	if (statfs(path, &fs) != 0)
		return 1;
	/* tmpfs and ramfs keep their pages: there is no backing store to drop them to */
	const uint32_t type = (uint32_t)fs.f_type;
	return type == 0x01021994u || type == 0x858458f6u;
}

/*
 * The advice reaches the kernel with the range the caller gave: dropping the middle page of
 * three leaves the other two in the cache.
 */
static void file_cache_drops_exactly_the_range(void)
{
	/* a file on a disk: next to the program (a build tree), else in TMPDIR */
	char dirs[2][PATH_MAX];
	const ssize_t n = readlink("/proc/self/exe", dirs[0], sizeof(dirs[0]) - 1);
	CHECK_REQUIRE(n > 0);
	dirs[0][n] = '\0';
	*strrchr(dirs[0], '/') = '\0';
	const char *tmp = getenv("TMPDIR");
	snprintf(dirs[1], sizeof(dirs[1]), "%s", tmp && *tmp ? tmp : "/tmp");
	int fd = -1;
	for (int d = 0; d < 2 && fd < 0; d++) {
		char path[PATH_MAX + 32];
		snprintf(path, sizeof(path), "%.4000s/.cambase-cache-check.%d", dirs[d],
			 (int)getpid());
		if (statfs_is_memory(dirs[d]))
			continue;
		fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
		if (fd >= 0)
			unlink(path);
	}
	if (fd < 0)
		check_skip("no file on a disk can be made in %s or %s (tmpfs and ramfs never drop "
			   "pages)",
			   dirs[0], dirs[1]);
	const long page = sysconf(_SC_PAGESIZE);
	char *block = calloc(1, (size_t)page);
	CHECK_REQUIRE(block != NULL);
	for (int i = 0; i < 3; i++) {
		memset(block, 'a' + i, (size_t)page);
		CHECK_REQUIRE(write(fd, block, (size_t)page) == page);
	}
	free(block);
	CHECK_EQ(drop_file_cache(fd, 1), 0); /* flushed and dropped */
	CHECK_EQ(resident_pages(fd, 3, page), 0);
	char byte;
	for (int i = 0; i < 3; i++)
		CHECK_REQUIRE(pread(fd, &byte, 1, (off_t)i * page) == 1);
	CHECK_EQ(resident_pages(fd, 3, page), 7);
	CHECK_EQ(drop_file_cache_range(fd, (int32_t)page, (int32_t)page, 0), 0);
	CHECK_EQ(resident_pages(fd, 3, page), 5);
	CHECK_EQ(drop_file_cache_range(fd, 0, (int32_t)page, 1), 0);
	CHECK_EQ(resident_pages(fd, 3, page), 4);
	close(fd);
}

static void file_cache_reports_the_kernels_refusals(void)
{
	int p[2];
	CHECK_REQUIRE(pipe(p) == 0);
	errno = 0;
	CHECK_EQ(drop_file_cache_range(p[0], 0, 10, 0), -1); /* no advice on a pipe */
	CHECK_EQ(sync_file_cache(p[1]), -1);
	CHECK_EQ(errno, EINVAL);
	CHECK_EQ(drop_file_cache_range(p[0], 0, 0, 1), 0); /* nothing to do: nothing asked */
	close(p[0]);
	close(p[1]);
	CHECK_EQ(drop_file_cache(-1, 0), -1);
	CHECK_EQ(drop_file_cache(p[0], 0), -1); /* closed: fstat fails */
}

/* ---- texts made with printf ---- */

static void dump_and_mac_texts(void)
{
	char mac_text[18];
	const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xff};
	unsigned char back[6];
	CHECK_EQ(hex_to_mac(mac_text, sizeof(mac_text), mac), 0);
	CHECK_STR(mac_text, "00-1A-2B-C3-D4-FF");
	CHECK_EQ(mac_to_hex("001A2BC3D4FF", back), 0);
	CHECK_MEM(back, mac, 6);

	/* the dump of 10 bytes from offset 5 of an aligned line, read back from standard output */
	static _Alignas(16) unsigned char line[16] = "0123456789abcde";
	line[9] = 0x01;
	char path[] = "/tmp/cambase-dump.XXXXXX";
	const int out = mkstemp(path);
	CHECK_REQUIRE(out >= 0);
	unlink(path);
	fflush(stdout);
	const int saved = dup(1);
	dup2(out, 1);
	mem_dump(line + 5, 10);
	fflush(stdout);
	dup2(saved, 1);
	close(saved);
	char text[256] = "", expected[256];
	CHECK(pread(out, text, sizeof(text) - 1, 0) > 0);
	close(out);
	snprintf(expected, sizeof(expected),
		 "%08X:                 35 36 37 - 38 01 61 62 63 64 65    \t       567 8.abcde \n",
		 (unsigned)(uintptr_t)line);
	CHECK_STR(text, expected);
}

CHECK_CASES({"command_runs_to_its_end_whatever_its_status",
	     command_runs_to_its_end_whatever_its_status},
	    {"command_restores_signal_actions_and_mask", command_restores_signal_actions_and_mask},
	    {"command_ignores_interrupt_and_quit_while_it_runs",
	     command_ignores_interrupt_and_quit_while_it_runs},
	    {"command_holds_sigchld_until_its_child_is_reaped",
	     command_holds_sigchld_until_its_child_is_reaped},
	    {"command_closes_descriptors_above_two_in_the_child",
	     command_closes_descriptors_above_two_in_the_child},
	    {"clocks_follow_the_kernel", clocks_follow_the_kernel},
	    {"file_cache_drops_exactly_the_range", file_cache_drops_exactly_the_range},
	    {"file_cache_reports_the_kernels_refusals", file_cache_reports_the_kernels_refusals},
	    {"dump_and_mac_texts", dump_and_mac_texts})
