// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "axis_file.h"

#include "ksim.h"

extern "C" {
#include "core/motor_module.h"
#include "include/uapi/panstep.h"
}

namespace panstep_sim
{

// Looks the device up, which takes a hold on it, then lets motor_open make the per-file state. The
// File is filled in only on success and then owns the hold until close_dev; when motor_open fails
// the hold is dropped here.
int open_dev(uint32_t devno, bool write, File *f)
{
	ks_cdev *c = ksim::cdev_get(devno);
	if (!c)
		return -6; // -ENXIO: no such device
	auto *dev = static_cast<motor_dev *>(ksim::cdev_priv(c));
	motor_file *mf = nullptr;
	int r = motor_open(dev, write ? 1 : 0, &mf);
	if (r) {
		ksim::cdev_put(c);
		return r;
	}
	f->cdev = c;
	f->dev = dev;
	f->mf = mf;
	return 0;
}

void close_dev(File &f)
{
	// the release, then the file's hold on the device (__fput)
	motor_release(f.mf);
	ksim::cdev_put(f.cdev);
	f.cdev = nullptr;
	f.dev = nullptr;
	f.mf = nullptr;
}

long ioctl_dev(File &f, unsigned cmd, void *record)
{
	// The mapping lasts for this one call; a null record reaches motor_ioctl as address 0.
	unsigned long addr = record ? ksim::user_map(record, MOTOR_IOC_RECORD_SIZE) : 0;
	long r = motor_ioctl(f.dev, cmd, addr);
	if (record)
		ksim::user_unmap(record);
	ksim::take_signal();
	return r;
}

long read_dev(File &f, void *buf, size_t n)
{
	// A null buf is replaced by an address that was never mapped here, so the user copy has a bad
	// target to meet.
	unsigned long addr = buf ? ksim::user_map(buf, n) : 0x1000;
	long r = motor_read(f.mf, reinterpret_cast<void *>(addr), n, f.nonblock ? 1 : 0);
	if (buf)
		ksim::user_unmap(buf);
	ksim::take_signal();
	return r;
}

int poll_dev(File &f, int timeout_ms)
{
	// The lambda borrows f, which is enough because the poll ends before this function returns.
	int r = ksim::poll([&f](ks_poll *p) { return motor_poll(f.mf, p); }, timeout_ms);
	ksim::take_signal();
	return r;
}

} // namespace panstep_sim
