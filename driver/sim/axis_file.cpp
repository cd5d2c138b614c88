/*
 * Calls the motor logic's open, ioctl and release on a device looked up by number in the
 * simulation; a File carries the device from open_dev() to close_dev(), and a record is user
 * memory only during its ioctl.
 */
#include "axis_file.h"

#include "ksim.h"

extern "C" {
#include "core/motor_module.h"
#include "include/uapi/panstep.h"
}

namespace panstep_sim
{

int open_dev(uint32_t devno, bool write, File *f)
{
	auto *dev = static_cast<motor_dev *>(ksim::cdev_priv(devno));
	if (!dev)
		return -6; // -ENXIO: no such device
	int r = motor_open(dev, write ? 1 : 0);
	if (r == 0)
		f->dev = dev;
	return r;
}

void close_dev(File &f)
{
	motor_release(f.dev);
	f.dev = nullptr;
}

long ioctl_dev(File &f, unsigned cmd, void *record)
{
	unsigned long addr = record ? ksim::user_map(record, MOTOR_IOC_RECORD_SIZE) : 0;
	long r = motor_ioctl(f.dev, cmd, addr);
	if (record)
		ksim::user_unmap(record);
	return r;
}

} // namespace panstep_sim
