// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// ptzd (/bin/ptzd) as hostile local users and busy clients meet it, against the real module:
// one instance per socket, a log nobody reads, clients that never read their replies, the
// socket's mode and each sender's uid, paths that are not sockets, too-long commands, a
// movement another process takes over, a daemon killed mid-movement and one ended by a
// signal, status while another process stops an axis, the presets file, and the client's
// bounds. Each test prints the figures it measured.
#include "panstep_env.h"
#include "run_program.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char *ptzd_path = "/bin/ptzd";
constexpr const char *run_dir = "/run/ptzd";
constexpr const char *sock = "/run/ptzd/ptzd.sock";
constexpr const char *presets_file = "/tmp/ptzd-hostile-presets";
constexpr const char *log_file = "/tmp/ptzd-hostile.log";

using steady = std::chrono::steady_clock;

double ms_since(steady::time_point t0)
{
	return std::chrono::duration<double, std::milli>(steady::now() - t0).count();
}

using cambase_testing::exit_status;
using cambase_testing::file_contents;

bool exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

// ptzd with args; its output to out_fd (or the log file); in_child runs before the exec.
pid_t spawn(const std::vector<std::string> &args, int out_fd = -1,
	    const std::function<void()> &in_child = {})
{
	int log =
	    out_fd >= 0 ? -1 : open(log_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	int o = out_fd >= 0 ? out_fd : log; // (a log that cannot be opened: the test's output)
	pid_t pid = cambase_testing::spawn_program(ptzd_path, args, o, o, in_child);
	if (log >= 0)
		close(log);
	return pid;
}

// A connection to the daemon: the fd, or -errno.
int connect_to(const std::string &path = sock)
{
	int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
	sockaddr_un a{};
	a.sun_family = AF_UNIX;
	std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
	if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) < 0) {
		int e = errno;
		close(fd);
		return -e;
	}
	return fd;
}

// The next reply on fd within timeout_ms, or "" when none came.
std::string next_reply(int fd, int timeout_ms = 5000)
{
	pollfd p{fd, POLLIN, 0};
	char buf[4096];
	if (poll(&p, 1, timeout_ms) != 1)
		return "";
	ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
	return n > 0 ? std::string(buf, size_t(n)) : "";
}

std::string ask(int fd, const std::string &cmd, int timeout_ms = 5000)
{
	if (send(fd, cmd.data(), cmd.size(), MSG_NOSIGNAL) < 0)
		return "";
	return next_reply(fd, timeout_ms);
}

// One command on a connection of its own, its first reply.
std::string ask(const std::string &cmd)
{
	int fd = connect_to();
	if (fd < 0)
		return std::string("connect: ") + std::strerror(-fd);
	std::string r = ask(fd, cmd);
	close(fd);
	return r;
}

class Hostile : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ModuleParams p = both_axes_params();
		// slow: a movement across the range takes seconds, a stop's deceleration a while
		set_param(p, 'X', "MAX_SPEED", "100");
		set_param(p, 'Y', "MAX_SPEED", "150");
		ASSERT_EQ(load_panstep(p), 0);
		mkdir("/run", 0755);
		unlink(log_file);
		std::ofstream(presets_file) << "far 20 30\n"
					       "low 5 3.5\n"
					       "home 0 0\n";
		start();
	}
	void TearDown() override
	{
		if (daemon_ > 0) {
			kill(daemon_, SIGTERM);
			EXPECT_EQ(exit_status(daemon_), 0);
		}
		std::printf("--- ptzd's output:\n%s", file_contents(log_file).c_str());
		EXPECT_EQ(unload_panstep(), 0);
	}
	// The daemon on the default socket with the presets, ready for connections.
	void start(const std::vector<std::string> &extra = {}, int out_fd = -1,
		   const std::function<void()> &in_child = {})
	{
		std::vector<std::string> args{"--presets", presets_file};
		args.insert(args.end(), extra.begin(), extra.end());
		daemon_ = spawn(args, out_fd, in_child);
		ASSERT_TRUE(wait_for([] {
			int fd = connect_to();
			if (fd >= 0)
				close(fd);
			return fd >= 0;
		})) << file_contents(log_file);
	}
	int stop_daemon(int sig)
	{
		kill(daemon_, sig);
		int st = exit_status(daemon_);
		daemon_ = -1;
		return st;
	}

	pid_t daemon_ = -1;
};

// A second ptzd on the same socket is refused by the lock and leaves the first's socket; one
// killed leaves a stale socket that the next one replaces.
TEST_F(Hostile, OneInstance)
{
	struct stat before, after;
	ASSERT_EQ(lstat(sock, &before), 0);
	pid_t second = spawn({});
	EXPECT_EQ(exit_status(second), 1);
	EXPECT_NE(file_contents(log_file).find(std::string("ptzd: ") + sock +
					       ".lock: another ptzd runs (pid " +
					       std::to_string(daemon_) + "): not started"),
		  std::string::npos);
	ASSERT_EQ(lstat(sock, &after), 0);
	EXPECT_EQ(after.st_ino, before.st_ino);
	EXPECT_EQ(ask("status").rfind("status x-motor 0 steps", 0), 0u);

	stop_daemon(SIGKILL);
	EXPECT_TRUE(exists(sock)); // stale now: nobody answers on it
	start();
	EXPECT_EQ(ask("status").rfind("status ", 0), 0u);
}

// Output to a pipe nobody reads: every command still answered at once; the lines that did
// not fit are counted and said once the pipe is read again.
TEST_F(Hostile, LogToAPipeNobodyReads)
{
	stop_daemon(SIGTERM);
	int pipefd[2];
	ASSERT_EQ(pipe(pipefd), 0);
	start({}, pipefd[1]);
	close(pipefd[1]);
	int fd = connect_to();
	ASSERT_GE(fd, 0);
	const int commands = 3000;
	int answered = 0;
	double worst = 0;
	for (int i = 0; i < commands; i++) {
		auto t0 = steady::now();
		if (ask(fd, "status").rfind("status ", 0) == 0)
			answered++;
		worst = std::max(worst, ms_since(t0));
	}
	std::printf(
	    "log to a pipe nobody reads: %d of %d status answered, the slowest in %.2f ms\n",
	    answered, commands, worst);
	EXPECT_EQ(answered, commands);

	// read the pipe; the next line finds room and says what was dropped
	fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
	std::string out;
	char buf[4096];
	auto drain = [&] {
		for (int idle = 0; idle < 50;) {
			ssize_t n = read(pipefd[0], buf, sizeof(buf));
			if (n > 0) {
				out.append(buf, size_t(n));
				idle = 0;
			} else {
				idle++;
				sleep_ms(10);
			}
		}
	};
	drain();
	EXPECT_EQ(ask(fd, "status").rfind("status ", 0), 0u);
	drain();
	size_t at = out.find(" log lines dropped (the output was not read)");
	ASSERT_NE(at, std::string::npos);
	size_t line = out.rfind('\n', at) + 1;
	std::printf("the pipe then said: %s\n",
		    out.substr(line, out.find('\n', at) - line).c_str());
	close(fd);
	stop_daemon(SIGTERM);
	close(pipefd[0]);
	start(); // for TearDown
}

// 400 clients that send status and never read cannot make a good client lose a reply; of
// 1000 clients that send first and read afterwards every one gets its reply.
TEST_F(Hostile, ClientsThatDoNotReadCostOnlyThemselves)
{
	rlimit lim{4096, 4096};
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
	std::vector<int> silent;
	for (int i = 0; i < 400; i++) {
		int fd = connect_to();
		ASSERT_GE(fd, 0) << i;
		for (int j = 0; j < 20; j++)
			send(fd, "status", 6, MSG_NOSIGNAL | MSG_DONTWAIT);
		silent.push_back(fd);
	}
	int good = connect_to(), replies = 0;
	ASSERT_GE(good, 0);
	for (int i = 0; i < 10; i++)
		replies += ask(good, "status").rfind("status ", 0) == 0;
	std::printf("400 clients that send status and never read: the good client got %d of 10 "
		    "replies\n",
		    replies);
	EXPECT_EQ(replies, 10);
	close(good);
	for (int fd : silent)
		close(fd);

	std::vector<int> later;
	for (int i = 0; i < 1000; i++) {
		int fd = connect_to();
		ASSERT_GE(fd, 0) << i;
		ASSERT_EQ(send(fd, "status", 6, MSG_NOSIGNAL), 6);
		later.push_back(fd);
	}
	int got = 0;
	for (int fd : later) {
		got += next_reply(fd, 2000).rfind("status ", 0) == 0;
		close(fd);
	}
	std::printf("1000 clients that send first and read afterwards: %d got their reply\n", got);
	EXPECT_EQ(got, 1000);
}

// The socket's directory and mode do not come from the umask; the group reaches it, others
// do not; each reply's log line names the sender's uid; quit only from root or ptzd's user.
TEST_F(Hostile, SocketModeAndSender)
{
	stop_daemon(SIGTERM);
	start({"--group", "1000"}, -1, [] { umask(0); });
	struct stat d, s;
	ASSERT_EQ(lstat(run_dir, &d), 0);
	ASSERT_EQ(lstat(sock, &s), 0);
	std::printf("under umask 000: %s mode %03o gid %u, %s mode %03o gid %u\n", run_dir,
		    unsigned(d.st_mode & 0777), unsigned(d.st_gid), sock,
		    unsigned(s.st_mode & 0777), unsigned(s.st_gid));
	EXPECT_EQ(d.st_mode & 0777, 0750u);
	EXPECT_EQ(s.st_mode & 0777, 0660u);
	EXPECT_EQ(s.st_gid, 1000u);

	// as uid 1000 in group 1000: status yes, quit no; as uid 1001: no connection at all
	auto as_user = [](uid_t uid, gid_t gid) {
		pid_t pid = fork();
		if (pid == 0) {
			if (setgroups(0, nullptr) < 0 || setgid(gid) < 0 || setuid(uid) < 0)
				_exit(10);
			int fd = connect_to();
			if (fd < 0)
				_exit(fd == -EACCES ? 20 : 21);
			if (ask(fd, "status").rfind("status ", 0) != 0)
				_exit(30);
			_exit(ask(fd, "quit") ==
				      "error quit: only root and ptzd's own user may end it"
				  ? 0
				  : 31);
		}
		return exit_status(pid);
	};
	EXPECT_EQ(as_user(1000, 1000), 0);
	EXPECT_EQ(as_user(1001, 1001), 20);
	EXPECT_EQ(ask("status").rfind("status ", 0), 0u); // still running
	// ptzd's log lines reach the file through its writer thread, a moment after the replies
	for (const char *line :
	     {"] error quit: only root", "ptzd: [uid 1000 pid ", "ptzd: [uid 0 pid "})
		EXPECT_TRUE(wait_for([line] {
			return file_contents(log_file).find(line) != std::string::npos;
		})) << line;
}

// --socket naming a file or a directory: refused, nothing removed.
TEST_F(Hostile, NonSocketPathsAreLeftAlone)
{
	std::ofstream("/tmp/victim") << "precious\n";
	mkdir("/tmp/victim-dir", 0700);
	for (const char *path : {"/tmp/victim", "/tmp/victim-dir"}) {
		pid_t p = spawn({"--socket", path});
		EXPECT_EQ(exit_status(p), 1) << path;
		EXPECT_NE(file_contents(log_file).find(std::string("ptzd: ") + path +
						       ": exists and is not a socket: left alone"),
			  std::string::npos);
	}
	EXPECT_EQ(file_contents("/tmp/victim"), "precious\n");
	struct stat st;
	EXPECT_TRUE(lstat("/tmp/victim-dir", &st) == 0 && S_ISDIR(st.st_mode));
	unlink("/tmp/victim");
	rmdir("/tmp/victim-dir");
}

TEST_F(Hostile, TooLongCommandIsRefused)
{
	std::string cmd = "quit" + std::string(145, ' ') + "X";
	ASSERT_EQ(cmd.size(), 150u);
	EXPECT_EQ(ask(cmd), "error command too long (at most 127 bytes)");
	EXPECT_EQ(ask("status").rfind("status ", 0), 0u); // still running
}

// Another process moves the axis elsewhere while ptzd's movement is under way: its client
// hears "taken over" with where the axis ended, never "arrived".
TEST_F(Hostile, MovementTakenOverByAnotherProcess)
{
	int fd = connect_to();
	ASSERT_GE(fd, 0);
	std::string moving = ask(fd, "preset far");
	EXPECT_EQ(moving.rfind("moving far: ", 0), 0u) << moving;
	Axis x("x-motor");
	ASSERT_TRUE(wait_for([&] { return x.status().is_rotating != 0; }));
	sleep_ms(100);
	ASSERT_EQ(x.action(MOTOR_ACTION_ABS_MOVE, 50), 0);
	std::string end = next_reply(fd, 30000);
	std::printf("after another process moved x-motor to 50: \"%s\"\n", end.c_str());
	EXPECT_EQ(end.rfind("taken over far: x-motor taken over at 50 steps (not 227), y-motor "
			    "arrived at 120 steps",
			    0),
		  0u);
	EXPECT_EQ(ask(fd, "status").rfind("status x-motor 50 steps", 0), 0u);
	close(fd);
}

// Killed mid-movement: the next ptzd says the axis is moving, stops it, and takes none of
// that movement's events for its own. SIGTERM and SIGINT end it cleanly.
TEST_F(Hostile, KilledMidMovementAndStopSignals)
{
	int fd = connect_to();
	ASSERT_GE(fd, 0);
	EXPECT_EQ(ask(fd, "preset far").rfind("moving far: ", 0), 0u);
	Axis x("x-motor"), y("y-motor");
	ASSERT_TRUE(wait_for([&] { return x.status().is_rotating && y.status().is_rotating; }));
	sleep_ms(200);
	stop_daemon(SIGKILL);
	close(fd);
	ASSERT_TRUE(x.status().is_rotating);
	start();
	std::string log = file_contents(log_file);
	EXPECT_NE(log.find("ptzd: x-motor is moving at start (at "), std::string::npos) << log;
	EXPECT_NE(log.find("not by ptzd's command: stopping it"), std::string::npos);
	EXPECT_FALSE(x.status().is_rotating);
	EXPECT_FALSE(y.status().is_rotating);

	fd = connect_to();
	ASSERT_GE(fd, 0);
	EXPECT_EQ(ask(fd, "preset low").rfind("moving low: ", 0), 0u);
	std::string end = next_reply(fd, 30000);
	EXPECT_EQ(
	    end.rfind("arrived low: x-motor arrived at 57 steps, y-motor arrived at 14 steps", 0),
	    0u)
	    << end;
	close(fd);

	for (int sig : {SIGTERM, SIGINT}) {
		pid_t pid = daemon_;
		std::string wake = "/tmp/inet_triger_" + std::to_string(pid);
		EXPECT_TRUE(exists(wake));
		EXPECT_EQ(stop_daemon(sig), 0) << strsignal(sig);
		EXPECT_FALSE(exists(sock));
		EXPECT_FALSE(exists(std::string(sock) + ".lock"));
		EXPECT_FALSE(exists(wake));
		start();
	}
}

// While another process stops an axis (the driver holds the axis's lock for the whole
// deceleration), ptzd answers status at once: it never waits on the driver.
TEST_F(Hostile, StatusWhileAnotherProcessStops)
{
	int mover = connect_to(), fd = connect_to();
	ASSERT_GE(mover, 0);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(ask(mover, "preset far").rfind("moving far: ", 0), 0u);
	Axis x("x-motor");
	ASSERT_TRUE(wait_for([&] { return x.status().is_rotating != 0; }));
	sleep_ms(300); // at speed: the stop decelerates over the whole ramp
	std::atomic<bool> stopping{true};
	steady::time_point stop_start = steady::now(), stop_end;
	std::thread stopper([&] {
		x.action(MOTOR_ACTION_STOP, 0);
		stop_end = steady::now();
		stopping = false;
	});
	int during = 0, total = 0;
	double worst = 0, sum = 0;
	while (stopping) {
		auto t0 = steady::now();
		bool ok = ask(fd, "status").rfind("status ", 0) == 0;
		double ms = ms_since(t0);
		worst = std::max(worst, ms);
		sum += ms;
		total++;
		during += ok && stopping;
	}
	stopper.join();
	double stop_ms = std::chrono::duration<double, std::milli>(stop_end - stop_start).count();
	std::printf("during another process's stop of %.1f ms: %d status answered inside it, "
		    "%.3f ms on average, the slowest %.3f ms\n",
		    stop_ms, during, total ? sum / total : 0, worst);
	EXPECT_GE(during, 1);
	// a bound in time only where the guest's clock is not the busy host's
	if (step_timing_is_exact()) {
		EXPECT_LT(worst, stop_ms);
	}
	std::string end = next_reply(mover, 30000);
	EXPECT_EQ(end.rfind("stopped far: x-motor stopped at ", 0), 0u) << end;
	close(fd);
	close(mover);
}

// A bad presets file stops the start with FILE:LINE; 32 presets at their longest names all
// come back in one reply.
TEST_F(Hostile, PresetsFileCheckedWhole)
{
	std::string bad = "/tmp/ptzd-bad-presets";
	std::ofstream(bad) << "#" << std::string(253, 'c') << "\nevil 200 60\n";
	pid_t p = spawn({"--socket", "/tmp/ptzd-bad.sock", "--presets", bad});
	EXPECT_EQ(exit_status(p), 1);
	EXPECT_NE(file_contents(log_file).find(
		      "ptzd: " + bad + ":2: preset evil: 200.0 degrees is outside x-motor's range"),
		  std::string::npos);
	EXPECT_FALSE(exists("/tmp/ptzd-bad.sock"));
	unlink(bad.c_str());

	stop_daemon(SIGTERM);
	std::ofstream f(presets_file);
	std::string expected = "presets:";
	for (int i = 0; i < 32; i++) {
		char name[40];
		std::snprintf(name, sizeof(name), "%s%02d", std::string(29, 'p').c_str(), i);
		f << name << " 19.5 29.5\n";
		expected += std::string(" ") + name + " (19.5, 29.5)";
	}
	f.close();
	start();
	std::string r = ask("presets");
	std::printf("the presets reply: %zu bytes for 32 presets\n", r.size());
	EXPECT_EQ(r, expected);
}

// The client: a daemon that does not answer is given up on, with the socket's path.
TEST_F(Hostile, ClientGivesUpOnADaemonThatDoesNotAnswer)
{
	kill(daemon_, SIGSTOP);
	std::string out = "/tmp/ptzd-send.out";
	int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	auto t0 = steady::now();
	pid_t c = spawn({"send", "status"}, o);
	close(o);
	int st = exit_status(c);
	double ms = ms_since(t0);
	kill(daemon_, SIGCONT);
	std::printf("ptzd send to a stopped daemon: exit %d after %.0f ms: %s", st, ms,
		    file_contents(out).c_str());
	EXPECT_EQ(st, 1);
	EXPECT_EQ(file_contents(out),
		  std::string("ptzd send: ") + sock + ": no reply within 10 s: giving up\n");
	EXPECT_EQ(ask("status").rfind("status ", 0), 0u);
}

} // namespace
