// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "kernel_log.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

KernelLog::KernelLog() : fd_(open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
	if (fd_ < 0)
		throw std::runtime_error("cannot open /dev/kmsg");
	lseek(fd_, 0, SEEK_END);
}

KernelLog::~KernelLog()
{
	close(fd_);
}

std::vector<KernelRecord> KernelLog::take()
{
	std::vector<KernelRecord> out;
	char buf[8192];
	for (;;) {
		// Each read returns one whole record, and once none are left the non-blocking read fails
		// with EAGAIN, which ends the loop.
		ssize_t n = read(fd_, buf, sizeof(buf) - 1);
		if (n < 0 && errno == EPIPE) // records overwritten under us: go on with the next
			continue;
		if (n <= 0)
			break;
		std::string rec(buf, size_t(n));
		size_t semi = rec.find(';');
		if (semi == std::string::npos)
			continue;
		// The number before the first comma is facility times 8 plus level, so 12 gives 12 & 7 =
		// 4. Anything after the first newline of the text is dropped.
		int prio = std::stoi(rec.substr(0, rec.find(',')));
		std::string text = rec.substr(semi + 1);
		text = text.substr(0, text.find('\n'));
		out.push_back({prio & 7, text});
	}
	// Kept here as well, so records a caller has already taken still count in all() and the
	// searches built on it.
	seen_.insert(seen_.end(), out.begin(), out.end());
	return out;
}

const std::vector<KernelRecord> &KernelLog::all()
{
	// Later calls append to the same vector, which can invalidate iterators into it.
	take();
	return seen_;
}

int KernelLog::count(const std::string &text)
{
	int n = 0;
	for (const auto &r : all())
		n += r.text == text;
	return n;
}

int KernelLog::count_level(const std::string &text, int level)
{
	int n = 0;
	for (const auto &r : all())
		n += r.text == text && r.level == level;
	return n;
}

bool KernelLog::contains(const std::string &fragment)
{
	for (const auto &r : all())
		if (r.text.find(fragment) != std::string::npos)
			return true;
	return false;
}
