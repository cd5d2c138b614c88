/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Reads the kernel log records that arrived after a point, through /dev/kmsg.
#pragma once

#include <string>
#include <vector>

struct KernelRecord {
	int level;	  // 0..7, as in KERN_EMERG..KERN_DEBUG; 4 is the default for a plain printk
	std::string text; // without the trailing newline
};

class KernelLog
{
public:
	KernelLog(); // starts at the end of the log: only later records are read
	~KernelLog();
	KernelLog(const KernelLog &) = delete;
	KernelLog &operator=(const KernelLog &) = delete;

	// Every record logged since construction (or since the previous call).
	std::vector<KernelRecord> take();
	// The texts of the records since construction, collected over all take() calls.
	const std::vector<KernelRecord> &all();
	int count(const std::string &text); // records whose text equals text
	int count_level(const std::string &text, int level);
	bool contains(const std::string &fragment);

private:
	int fd_;
	std::vector<KernelRecord> seen_;
};
