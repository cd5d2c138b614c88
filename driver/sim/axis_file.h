// A user's view of an axis device on the simulation: the binding's file operations (open,
// release, unlocked ioctl) called as the kernel's character device calls them.
#pragma once

#include <cstdint>

struct motor_dev;

namespace panstep_sim
{

struct File {
	motor_dev *dev = nullptr;
};

// Opens the device registered for devno: 0, -ENXIO when there is none, or motor_open's error.
int open_dev(uint32_t devno, bool write, File *f);
void close_dev(File &f);
// One ioctl with a 16-byte record mapped as user memory for the call (record may be null).
long ioctl_dev(File &f, unsigned cmd, void *record);

} // namespace panstep_sim
