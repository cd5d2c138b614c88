// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// The ptzd program's claim of its socket path, where no driver is needed: what is at the path
// is removed only when it is a socket nobody answers on, a second instance is refused by the
// lock, too-long paths are refused by the daemon and the client, and the client's errors name
// the socket. (With no axis nodes here, a daemon that got its path ends at the nodes.)
#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{

using Outcome = cambase_testing::ProgramRun;

class ControlPath : public ::testing::Test
{
protected:
	void SetUp() override
	{
		struct stat st;
		if (stat("/dev/x-motor", &st) == 0) {
			GTEST_SKIP() << "this machine has /dev/x-motor";
		}
		char dir[] = "/tmp/ptzd-path-XXXXXX";
		ASSERT_NE(mkdtemp(dir), nullptr);
		dir_ = dir;
		sock_ = dir_ + "/ptzd.sock";
	}
	void TearDown() override
	{
		if (!dir_.empty()) {
			ASSERT_EQ(system(("rm -rf " + dir_).c_str()), 0);
		}
	}
	// ptzd's exit status and its output and errors as one text
	Outcome ptzd(const std::vector<std::string> &args)
	{
		return cambase_testing::run_program(PTZD_PATH, args,
						    cambase_testing::Streams::merged);
	}
	int listener(const std::string &path, int type)
	{
		int fd = socket(AF_UNIX, type, 0);
		sockaddr_un a{};
		a.sun_family = AF_UNIX;
		snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
		EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
		if (type != SOCK_DGRAM) {
			EXPECT_EQ(listen(fd, 4), 0);
		}
		return fd;
	}
	std::string dir_, sock_;
};

// A file, a directory, a link (even to a stale socket) or a live socket of any type: left
// alone, refused with the path and why.
TEST_F(ControlPath, WhatIsNotAStaleSocketIsLeftAlone)
{
	std::string stale = dir_ + "/stale.sock";
	close(listener(stale, SOCK_SEQPACKET));
	struct {
		const char *what;
		std::string why;
	} cases[] = {{"file", "exists and is not a socket"},
		     {"dir", "exists and is not a socket"},
		     {"link", "exists and is not a socket"},
		     {"seqpacket", "a live socket (something answers on it)"},
		     {"stream", "a live socket (something answers on it)"},
		     {"dgram", "a live socket (something answers on it)"}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string what = c.what;
		int fd = -1;
		if (what == "file")
			std::ofstream(sock_) << "victim\n";
		else if (what == "dir")
			ASSERT_EQ(mkdir(sock_.c_str(), 0700), 0);
		else if (what == "link")
			ASSERT_EQ(symlink(stale.c_str(), sock_.c_str()), 0);
		else
			fd = listener(sock_, what == "seqpacket" ? SOCK_SEQPACKET
					     : what == "stream"	 ? SOCK_STREAM
								 : SOCK_DGRAM);
		struct stat before, after;
		ASSERT_EQ(lstat(sock_.c_str(), &before), 0);
		Outcome r = ptzd({"--socket", sock_});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "ptzd: " + sock_ + ": " + c.why + ": left alone\n");
		ASSERT_EQ(lstat(sock_.c_str(), &after), 0);
		EXPECT_EQ(after.st_ino, before.st_ino);
		if (what == "file") {
			EXPECT_EQ(cambase_testing::file_contents(sock_), "victim\n");
		}
		if (fd >= 0)
			close(fd);
		if (what == "dir")
			rmdir(sock_.c_str());
		else
			unlink(sock_.c_str());
		// the refused run removed its lock, and nothing else
		EXPECT_NE(access((sock_ + ".lock").c_str(), F_OK), 0);
	}
}

// A socket nobody is bound to is replaced; the daemon then stops at the missing axis nodes
// and removes its socket and lock.
TEST_F(ControlPath, StaleSocketIsReplaced)
{
	close(listener(sock_, SOCK_SEQPACKET));
	Outcome r = ptzd({"--socket", sock_});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "ptzd: /dev/x-motor: No such file or directory\n");
	EXPECT_NE(access(sock_.c_str(), F_OK), 0);
	EXPECT_NE(access((sock_ + ".lock").c_str(), F_OK), 0);
}

TEST_F(ControlPath, LockHeldByAnotherInstanceRefusesTheSecond)
{
	int lock = open((sock_ + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
	ASSERT_GE(lock, 0);
	ASSERT_EQ(write(lock, "4242\n", 5), 5);
	ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
	Outcome r = ptzd({"--socket", sock_});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "ptzd: " + sock_ + ".lock: another ptzd runs (pid 4242): not started\n");
	EXPECT_EQ(access((sock_ + ".lock").c_str(), F_OK), 0);
	close(lock);
}

TEST_F(ControlPath, TooLongPathsAndNoDaemonAreClearErrors)
{
	std::string too_long = dir_ + "/" + std::string(120, 's');
	Outcome d = ptzd({"--socket", too_long});
	EXPECT_EQ(d.status, 1);
	EXPECT_EQ(d.out, "ptzd: socket path too long (" + std::to_string(too_long.size()) +
			     " bytes, at most 107): " + too_long + "\n");
	Outcome c = ptzd({"--socket", too_long, "send", "status"});
	EXPECT_EQ(c.status, 1);
	EXPECT_EQ(c.out, "ptzd send: socket path too long (" + std::to_string(too_long.size()) +
			     " bytes, at most 107): " + too_long + "\n");

	Outcome none = ptzd({"--socket", sock_, "send", "status"});
	EXPECT_EQ(none.status, 1);
	EXPECT_EQ(none.out,
		  "ptzd send: " + sock_ + ": No such file or directory (is ptzd running?)\n");
	Outcome big = ptzd({"--socket", sock_, "send", "goto", std::string(130, '1'), "2"});
	EXPECT_EQ(big.status, 1);
	EXPECT_EQ(big.out, "ptzd send: the command is too long (at most 127 bytes)\n");
}

} // namespace
