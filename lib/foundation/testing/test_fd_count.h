/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Test helper: the number of descriptors this process has open, read from /proc/self/fd, so a
// test can show that a failing call leaves none behind.
#ifndef CAMBASE_FOUNDATION_TEST_FD_COUNT_H
#define CAMBASE_FOUNDATION_TEST_FD_COUNT_H

#include <dirent.h>

namespace cambase::test
{

// -1 when /proc is not readable.
inline int open_descriptors()
{
	int count = 0;
	DIR *dir = opendir("/proc/self/fd");
	if (dir == nullptr)
		return -1;
	while (struct dirent *e = readdir(dir)) {
		if (e->d_name[0] != '.')
			count++;
	}
	closedir(dir);
	return count - 1; // the directory's own descriptor
}

} // namespace cambase::test

#endif
