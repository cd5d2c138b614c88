/* SPDX-License-Identifier: GPL-2.0-only */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// A user's view of an axis device on the simulation: the binding's file operations (open,
// release, read, poll, unlocked ioctl) called as the kernel's character device calls them.
// Each call that returns to "user space" takes the calling thread's pending signal, as the
// kernel delivers it there.
#pragma once

#include <cstddef>
#include <cstdint>

struct motor_dev;
struct motor_file;
struct ks_cdev;

namespace panstep_sim
{

struct File {
	ks_cdev *cdev = nullptr; // held while open, as the kernel's open file holds it
	motor_dev *dev = nullptr;
	motor_file *mf = nullptr;
	bool nonblock = false; // O_NONBLOCK
};

// Opens the device registered for devno: 0, -ENXIO when there is none, or motor_open's error.
int open_dev(uint32_t devno, bool write, File *f);
void close_dev(File &f);
// One ioctl with a 16-byte record mapped as user memory for the call (record may be null).
long ioctl_dev(File &f, unsigned cmd, void *record);
// read() into buf of n bytes, mapped as user memory for the call (unmapped when buf is null).
long read_dev(File &f, void *buf, size_t n);
// poll() for POLLIN: the revents mask, 0 on timeout, -EINTR on a signal.
int poll_dev(File &f, int timeout_ms);

} // namespace panstep_sim
