/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Assertions and a case runner for the C check programs (*_libc_check.c): plain C programs
 * that call the exported API of the shared library, so that the same checks run against any
 * C library (glibc on the host, uClibc-ng under qemu-user and on the device).
 *
 * Each case runs in a child process of its own: the library's registries are process-wide,
 * and a case may enter namespaces or drop capabilities without affecting the next one. A case
 * fails when one of its checks fails, when it crashes, or when it outlives CHECK_CASE_SECONDS.
 * The program prints one line per case and ends with "N passed, M failed"; its exit status is
 * 1 when a case failed, else 0. An argument names the one case to run.
 *
 * One translation unit per program: the counters below are its own.
 */
#ifndef CAMBASE_LIBC_CHECK_H
#define CAMBASE_LIBC_CHECK_H

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#define CHECK_CASE_SECONDS 60
/* The exit status of a case that skipped itself. */
#define CHECK_SKIPPED 77

struct check_case {
	const char *name;
	void (*run)(void);
};

static int check_failures;
/* Printed with every failure while set: the row of a table being checked, for instance. */
static const char *check_context;

static inline void check_note(const char *file, int line, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
static inline void check_note(const char *file, int line, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	printf("    %s:%d: ", file, line);
	if (check_context)
		printf("[%s] ", check_context);
	vprintf(fmt, ap);
	putchar('\n');
	va_end(ap);
	check_failures++;
}

/* Each macro evaluates its arguments once and returns whether the check held. */
#define CHECK(cond) check_true((cond) != 0, __FILE__, __LINE__, #cond)
#define CHECK_EQ(actual, expected)                                                                 \
	check_eq((long long)(actual), (long long)(expected), __FILE__, __LINE__, #actual, #expected)
#define CHECK_STR(actual, expected) check_str((actual), (expected), __FILE__, __LINE__, #actual)
#define CHECK_MEM(actual, expected, n)                                                             \
	check_mem((actual), (expected), (n), __FILE__, __LINE__, #actual)

static inline int check_true(int ok, const char *file, int line, const char *text)
{
	if (!ok)
		check_note(file, line, "failed: %s (errno %d %s)", text, errno, strerror(errno));
	return ok;
}

static inline int check_eq(long long actual, long long expected, const char *file, int line,
			   const char *a, const char *e)
{
	if (actual != expected)
		check_note(file, line, "%s is %lld (%#llx), expected %s = %lld", a, actual,
			   (unsigned long long)actual, e, expected);
	return actual == expected;
}

static inline int check_str(const char *actual, const char *expected, const char *file, int line,
			    const char *a)
{
	const int ok = actual && expected && strcmp(actual, expected) == 0;
	if (!ok)
		check_note(file, line, "%s is \"%s\", expected \"%s\"", a,
			   actual ? actual : "(null)", expected ? expected : "(null)");
	return ok;
}

static inline int check_mem(const void *actual, const void *expected, size_t n, const char *file,
			    int line, const char *a)
{
	const unsigned char *x = actual, *y = expected;
	for (size_t i = 0; i < n; i++) {
		if (x[i] != y[i]) {
			check_note(file, line, "%s differs at byte %zu: %02x, expected %02x", a, i,
				   x[i], y[i]);
			return 0;
		}
	}
	return 1;
}

/*
 * Runs fn with the descriptor fd (1 or 2) going to a scratch file and returns what was
 * written to it, at most size - 1 bytes.
 */
static inline const char *check_output(int fd, void (*fn)(void), char *text, size_t size)
{
	char path[] = "/tmp/cambase-check-output.XXXXXX";
	text[0] = '\0';
	const int out = mkstemp(path);
	if (!CHECK(out >= 0))
		return text;
	unlink(path);
	fflush(stdout);
	fflush(stderr);
	const int saved = dup(fd);
	dup2(out, fd);
	fn();
	fflush(stdout);
	fflush(stderr);
	dup2(saved, fd);
	close(saved);
	const ssize_t n = pread(out, text, size - 1, 0);
	text[n > 0 ? n : 0] = '\0';
	close(out);
	return text;
}

/* Ends the current case as skipped, with the reason on its result line. */
static inline void check_skip(const char *fmt, ...) __attribute__((format(printf, 1, 2), noreturn));
static inline void check_skip(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	printf("    skipped: ");
	vprintf(fmt, ap);
	putchar('\n');
	va_end(ap);
	fflush(stdout);
	_exit(CHECK_SKIPPED);
}

/* Ends the current case at once, failed: for a step the rest of the case depends on. */
#define CHECK_REQUIRE(cond)                                                                        \
	do {                                                                                       \
		if (!CHECK(cond))                                                                  \
			check_end_case();                                                          \
	} while (0)

static inline void check_end_case(void) __attribute__((noreturn));
static inline void check_end_case(void)
{
	fflush(stdout);
	fflush(stderr);
	/* _exit: threads a case started (an event loop) may still run; nothing is torn down. */
	_exit(check_failures ? 1 : 0);
}

static inline int check_run_one(const struct check_case *c)
{
	fflush(stdout);
	fflush(stderr);
	const pid_t pid = fork();
	if (pid < 0) {
		printf("FAIL  %s: fork: %s\n", c->name, strerror(errno));
		return 1;
	}
	if (pid == 0) {
		alarm(CHECK_CASE_SECONDS);
		check_failures = 0;
		c->run();
		check_end_case();
	}
	int status = 0;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR) {
			printf("FAIL  %s: waitpid: %s\n", c->name, strerror(errno));
			return 1;
		}
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
		printf("ok    %s\n", c->name);
		return 0;
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) == CHECK_SKIPPED) {
		printf("skip  %s\n", c->name);
		return -1;
	}
	if (WIFSIGNALED(status))
		printf("FAIL  %s (%s%s)\n", c->name, strsignal(WTERMSIG(status)),
		       WTERMSIG(status) == SIGALRM ? ": took too long" : "");
	else
		printf("FAIL  %s\n", c->name);
	return 1;
}

/* Runs the cases (or the one named by argv[1]) and prints the summary; returns the exit status. */
static inline int check_main(int argc, char **argv, const struct check_case *cases, size_t n)
{
	int passed = 0, failed = 0, skipped = 0, found = 0;
	setvbuf(stdout, NULL, _IOLBF, 0);
	for (size_t i = 0; i < n; i++) {
		if (argc > 1 && strcmp(argv[1], cases[i].name) != 0)
			continue;
		found++;
		const int r = check_run_one(&cases[i]);
		if (r == 0)
			passed++;
		else if (r > 0)
			failed++;
		else
			skipped++;
	}
	if (argc > 1 && !found) {
		printf("no case named %s\n", argv[1]);
		failed++;
	}
	if (skipped)
		printf("%d skipped\n", skipped);
	printf("%d passed, %d failed\n", passed, failed);
	return failed ? 1 : 0;
}

#define CHECK_CASES(...)                                                                           \
	static const struct check_case check_cases[] = {__VA_ARGS__};                              \
	int main(int argc, char **argv)                                                            \
	{                                                                                          \
		return check_main(argc, argv, check_cases,                                         \
				  sizeof(check_cases) / sizeof(check_cases[0]));                   \
	}

#endif
