// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "modules.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

std::string module_args(const ModuleParams &params)
{
	std::string args;
	// The map yields its keys sorted, so {b:2, a:1} becomes "a=1 b=2". Values go in unquoted and
	// must not contain spaces.
	for (const auto &[k, v] : params)
		args += (args.empty() ? "" : " ") + k + "=" + v;
	return args;
}

int load_module(const std::string &name, const ModuleParams &params)
{
	std::string args = module_args(params);
	std::string path = "/modules/" + name + ".ko";
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	long r = syscall(SYS_finit_module, fd, args.c_str(), 0);
	// Saved before close(), which may overwrite errno.
	int err = r == 0 ? 0 : -errno;
	close(fd);
	return err;
}

int unload_module(const std::string &name)
{
	// A module whose last file is closing may still hold a reference for a moment.
	for (int i = 0; i < 500; i++) {
		// O_NONBLOCK makes the call fail at once while the module is in use, leaving the waiting
		// to this loop: 500 tries 10 ms apart, about 5 s.
		if (syscall(SYS_delete_module, name.c_str(), O_NONBLOCK) == 0)
			return 0;
		if (errno != EAGAIN && errno != EBUSY)
			return -errno;
		struct timespec ts = {0, 10 * 1000 * 1000};
		nanosleep(&ts, nullptr);
	}
	return -EBUSY;
}

bool module_loaded(const std::string &name)
{
	struct stat st;
	return stat(("/sys/module/" + name).c_str(), &st) == 0;
}

bool char_major_registered(int major)
{
	std::ifstream in("/proc/devices");
	std::string line;
	bool chars = false;
	while (std::getline(in, line)) {
		// A number can appear in both sections, so only those under the character heading count.
		// stoi skips the padding and stops at the name: " 10 misc" reads as 10.
		if (line == "Character devices:")
			chars = true;
		else if (line == "Block devices:")
			chars = false;
		else if (chars && !line.empty() && std::stoi(line) == major)
			return true;
	}
	return false;
}

bool class_exists(const std::string &name)
{
	struct stat st;
	return stat(("/sys/class/" + name).c_str(), &st) == 0;
}

bool node_exists(const std::string &name)
{
	struct stat st;
	// A regular file at that path does not count as a node.
	return stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}
