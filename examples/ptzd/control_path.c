// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
/*
 * The control socket's path and the lock that makes ptzd one instance. The lock (PATH.lock,
 * flock) is taken before the path is touched; whoever holds it owns the path. Even then a
 * socket found there is removed only when nothing answers on it (a daemon without the lock,
 * another program): a live socket is never taken over. What is not a socket is never removed.
 */
#include "ptzd.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static struct {
	char socket[sizeof(((struct sockaddr_un *)0)->sun_path)];
	char lock[sizeof(((struct sockaddr_un *)0)->sun_path) + 8];
	int lock_fd, bound;
	dev_t dev;
	ino_t ino;
} claim = {"", "", -1, 0, 0, 0};

/* 0 when nobody is bound to the socket at path (ECONNREFUSED), else 1 (live, or cannot tell). */
static int answers(const char *path)
{
	static const int types[] = {SOCK_SEQPACKET, SOCK_STREAM, SOCK_DGRAM};
	struct sockaddr_un addr;
	size_t i;

	memset(&addr, 0, sizeof(addr));
	addr.sun_family = AF_UNIX;
	snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path);
	for (i = 0; i < sizeof(types) / sizeof(types[0]); i++) {
		int fd = socket(AF_UNIX, types[i] | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), r, e;

		if (fd < 0)
			return 1; /* cannot tell: leave it */
		r = connect(fd, (struct sockaddr *)&addr, sizeof(addr));
		e = errno;
		close(fd);
		if (r < 0 && e == ECONNREFUSED)
			return 0; /* bound by nobody: stale */
		/* anything else (a full backlog, EACCES) may be a live one: leave it */
		if (r == 0 || e != EPROTOTYPE)
			return 1;
	}
	return 1;
}

/* The lock file: created, or opened when it is ours and a plain file; then flock. */
static int take_lock(char *why, size_t whylen)
{
	for (;;) {
		struct stat held, now;
		char pid[24];
		int fd = open(claim.lock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

		if (fd < 0)
			return ptzd_refuse(why, whylen, "%s: %s", claim.lock, strerror(errno));
		if (fstat(fd, &held) < 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
			close(fd);
			return ptzd_refuse(why, whylen, "%s: not a file of this user's: left alone",
					   claim.lock);
		}
		if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
			ssize_t n = read(fd, pid, sizeof(pid) - 1);

			close(fd);
			pid[n > 0 ? n : 0] = '\0';
			pid[strcspn(pid, "\n")] = '\0';
			return ptzd_refuse(why, whylen,
					   "%s: another ptzd runs (pid %s): not started",
					   claim.lock, *pid ? pid : "unknown");
		}
		/* the holder before us may have removed the file: then lock the new one */
		if (stat(claim.lock, &now) < 0 || now.st_ino != held.st_ino ||
		    now.st_dev != held.st_dev) {
			close(fd);
			continue;
		}
		snprintf(pid, sizeof(pid), "%d\n", (int)getpid());
		if (ftruncate(fd, 0) < 0 || write(fd, pid, strlen(pid)) < 0) {
			/* the pid is only for messages; the lock holds without it */
		}
		claim.lock_fd = fd;
		return 0;
	}
}

/* The default path's own directory: made when missing, else it must be ours and closed. */
static int own_dir(const char *path, int gid, char *why, size_t whylen)
{
	char dir[sizeof(claim.socket)];
	struct stat st;
	char *slash;

	snprintf(dir, sizeof(dir), "%s", path);
	slash = strrchr(dir, '/');
	if (!slash || slash == dir)
		return 0;
	*slash = '\0';
	if (mkdir(dir, 0750) == 0) {
		if (gid >= 0 && chown(dir, (uid_t)-1, (gid_t)gid) < 0)
			return ptzd_refuse(why, whylen, "%s: group: %s", dir, strerror(errno));
		return 0;
	}
	if (errno != EEXIST)
		return ptzd_refuse(why, whylen, "%s: %s", dir, strerror(errno));
	if (lstat(dir, &st) < 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
	    (st.st_mode & 0002))
		return ptzd_refuse(why, whylen,
				   "%s: not a directory of this user's that others cannot write to",
				   dir);
	if (gid >= 0 && (chown(dir, (uid_t)-1, (gid_t)gid) < 0 || chmod(dir, 0750) < 0))
		return ptzd_refuse(why, whylen, "%s: group: %s", dir, strerror(errno));
	return 0;
}

/* What is at the path: nothing, or a socket nobody answers on (removed). 0, or -1 with why. */
static int clear_path(const char *path, char *why, size_t whylen)
{
	struct stat st;

	if (lstat(path, &st) < 0)
		return errno == ENOENT ? 0
				       : ptzd_refuse(why, whylen, "%s: %s", path, strerror(errno));
	if (!S_ISSOCK(st.st_mode))
		return ptzd_refuse(why, whylen, "%s: exists and is not a socket: left alone", path);
	if (answers(path))
		return ptzd_refuse(why, whylen,
				   "%s: a live socket (something answers on it): left alone", path);
	if (unlink(path) < 0)
		return ptzd_refuse(why, whylen, "%s: a stale socket, not removed: %s", path,
				   strerror(errno));
	return 0;
}

int ptzd_claim_path(const char *path, int make_dir, int gid, char *why, size_t whylen)
{
	if (strlen(path) >= sizeof(claim.socket))
		return ptzd_refuse(why, whylen, "socket path too long (%zu bytes, at most %zu): %s",
				   strlen(path), sizeof(claim.socket) - 1, path);
	snprintf(claim.socket, sizeof(claim.socket), "%s", path);
	snprintf(claim.lock, sizeof(claim.lock), "%s.lock", path);
	if ((make_dir && own_dir(path, gid, why, whylen) < 0) || take_lock(why, whylen) < 0)
		return -1;
	if (clear_path(path, why, whylen) < 0) {
		ptzd_release_path();
		return -1;
	}
	return 0;
}

/* After bind: the socket is ours to remove at exit (the very file bound, by its inode). */
void ptzd_claim_bound(void)
{
	struct stat st;

	if (lstat(claim.socket, &st) == 0) {
		claim.dev = st.st_dev;
		claim.ino = st.st_ino;
		claim.bound = 1;
	}
}

void ptzd_release_path(void)
{
	struct stat st;

	if (claim.bound && lstat(claim.socket, &st) == 0 && st.st_ino == claim.ino &&
	    st.st_dev == claim.dev)
		unlink(claim.socket);
	claim.bound = 0;
	if (claim.lock_fd >= 0) {
		unlink(claim.lock);
		close(claim.lock_fd);
		claim.lock_fd = -1;
	}
}
