// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Flushing a file's data and dropping its pages from the page cache (recordings are written
// once and not read back, so their pages only crowd out the rest).
#include <cambase/sysutil.h>

#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {

int sync_file_cache(int fd)
{
	return fdatasync(fd);
}

int drop_file_cache_range(int fd, int32_t offset, int32_t length, int sync)
{
	if (length <= 0 || fd < 0)
		return 0;
	if (sync && sync_file_cache(fd) != 0)
		return -1;
	return posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED) != 0 ? -1 : 0;
}

int drop_file_cache(int fd, int sync)
{
	if (fd < 0)
		return -1;
	struct stat st {
	};
	if (fstat(fd, &st) != 0)
		return -1;
	// Lengths are 32-bit: a file beyond 2 GiB has its first 2 GiB dropped rather than a
	// wrapped (possibly negative) length.
	off_t size = st.st_size > INT32_MAX ? INT32_MAX : st.st_size;
	return drop_file_cache_range(fd, 0, static_cast<int32_t>(size), sync);
}

} // extern "C"
