/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2027 The cambase authors */
// A program run as a shell script runs it, for the tests of our programs (on the host and in
// the VM guest): started with its arguments and its output where the test wants it, then its
// exit status and what it wrote.
#pragma once

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cambase_testing
{

// Starts path with args, its standard output on out_fd and its standard error on err_fd (the
// same descriptor for both as a terminal shows them; a negative one is left as it is);
// in_child runs in the child just before the exec. The child exits 126 when it cannot set up
// its output, 127 when the exec fails. The caller keeps its descriptors.
inline pid_t spawn_program(const char *path, const std::vector<std::string> &args, int out_fd,
			   int err_fd, const std::function<void()> &in_child = {})
{
	pid_t pid = fork();
	if (pid == 0) {
		if ((out_fd >= 0 && dup2(out_fd, 1) < 0) || (err_fd >= 0 && dup2(err_fd, 2) < 0))
			_exit(126);
		if (in_child)
			in_child();
		std::vector<char *> argv{const_cast<char *>(path)};
		for (const auto &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(path, argv.data());
		_exit(127);
	}
	return pid;
}

// What a program wrote to the file at path ("" when there is none).
inline std::string file_contents(const std::string &path)
{
	std::ifstream in(path);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// Waits for pid's end: its exit status, or -1 when it did not exit (a signal ended it).
inline int exit_status(pid_t pid)
{
	int ws = 0;
	if (pid <= 0 || waitpid(pid, &ws, 0) != pid)
		return -1;
	return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// How a program ended: its exit status (-1 when it did not exit) and what it wrote.
struct ProgramRun {
	int status;
	std::string out, err; // err is empty when the error went with the output
};

enum class Streams {
	separate, // standard output in out, standard error in err
	merged,	  // both in out, in the order they were written
};

// A started program whose output goes to files of its own, removed at once (nothing is left
// behind, and the program inherits no other descriptor of them); finish() waits for its end and
// reads them. One not finished is killed at the end.
class Program
{
public:
	Program(const char *path, const std::vector<std::string> &args,
		Streams streams = Streams::separate)
	{
		out_ = scratch_file();
		err_ = streams == Streams::separate ? scratch_file() : out_;
		pid_ = spawn_program(path, args, out_, err_);
	}
	Program(const Program &) = delete;
	Program &operator=(const Program &) = delete;
	~Program()
	{
		if (pid_ > 0) {
			kill(pid_, SIGKILL);
			exit_status(pid_);
		}
		close_files();
	}

	ProgramRun finish()
	{
		ProgramRun r{pid_ > 0 ? exit_status(pid_) : -1, contents(out_), ""};
		if (err_ != out_)
			r.err = contents(err_);
		pid_ = -1;
		close_files();
		return r;
	}

private:
	static int scratch_file()
	{
		char name[] = "/tmp/program-output-XXXXXX";
		int fd = mkostemp(name, O_CLOEXEC);
		if (fd >= 0)
			unlink(name);
		return fd;
	}
	static std::string contents(int fd)
	{
		std::string s;
		char buf[4096];
		ssize_t n;
		if (fd < 0 || lseek(fd, 0, SEEK_SET) < 0)
			return s;
		while ((n = read(fd, buf, sizeof(buf))) > 0)
			s.append(buf, size_t(n));
		return s;
	}
	void close_files()
	{
		if (err_ >= 0 && err_ != out_)
			close(err_);
		if (out_ >= 0)
			close(out_);
		out_ = err_ = -1;
	}

	pid_t pid_ = -1;
	int out_ = -1, err_ = -1;
};

// Runs path with args to its end.
inline ProgramRun run_program(const char *path, const std::vector<std::string> &args,
			      Streams streams = Streams::separate)
{
	return Program(path, args, streams).finish();
}

} // namespace cambase_testing
