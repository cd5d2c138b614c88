// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Fuzz target for the ARP probe's reply parsing, through the arp_ops seam: the input gives
// the probe's parameters, then frames of any length (shorter or longer than a reply, any
// operation, sender and padding) that the seam's recv hands over one by one, with poll
// failures and interruptions in between. The virtual clock stands still and each wake-up
// costs the probe at least 1 ms of its time-out, so with no more frames than milliseconds
// every frame is read before the time-out: the result must be that of the first reply from
// the probed address (0 unless it comes from accept_mac), or 1 without one. The request sent
// and the closing of the socket are checked too.
#include "net/arp_ops.h"
#include "testing/fuzz_input.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

using namespace cambase;

namespace
{

constexpr int fake_fd = 1000;

struct script {
	std::vector<std::vector<uint8_t>> frames;
	std::vector<uint8_t> poll_faults; // per frame: 0 none, 1 EINTR first, 2 a failure
	size_t next = 0;
	bool fault_done = false;
	int closes = 0;
	std::vector<uint8_t> sent;
} run;

int fake_socket(int, int, int)
{
	return fake_fd;
}
int fake_setsockopt(int fd, int, int, const void *, socklen_t)
{
	FUZZ_REQUIRE(fd == fake_fd);
	return 0;
}
ssize_t fake_sendto(int fd, const void *buf, size_t length, int, const sockaddr *, socklen_t)
{
	FUZZ_REQUIRE(fd == fake_fd);
	run.sent.assign(static_cast<const uint8_t *>(buf),
			static_cast<const uint8_t *>(buf) + length);
	return static_cast<ssize_t>(length);
}
int fake_poll(pollfd *fds, nfds_t count, int)
{
	FUZZ_REQUIRE(count == 1 && fds[0].fd == fake_fd);
	if (run.next < run.poll_faults.size() && !run.fault_done && run.poll_faults[run.next]) {
		run.fault_done = true;
		errno = run.poll_faults[run.next] == 1 ? EINTR : EBADF;
		return -1;
	}
	run.fault_done = false;
	fds[0].revents = run.next < run.frames.size() ? POLLIN : 0;
	return fds[0].revents ? 1 : 0;
}
ssize_t fake_recv(int fd, void *buf, size_t length, int)
{
	FUZZ_REQUIRE(fd == fake_fd && run.next < run.frames.size());
	const std::vector<uint8_t> &f = run.frames[run.next++];
	size_t n = std::min(length, f.size());
	if (n > 0)
		memcpy(buf, f.data(), n);
	return static_cast<ssize_t>(n);
}
int fake_close(int fd)
{
	FUZZ_REQUIRE(fd == fake_fd);
	run.closes++;
	return 0;
}
uint64_t still_clock()
{
	return 1000000;
}

const arp_ops ops = {fake_socket, fake_setsockopt, fake_sendto, fake_poll,
		     fake_recv,	  fake_close,	   still_clock};

uint16_t get16(const std::vector<uint8_t> &f, size_t at)
{
	return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}

// What the probe must answer for the frames in run.frames, read as a 60-byte buffer holds them.
int expected(uint32_t probe_ip, const uint8_t *accept_mac)
{
	for (size_t i = 0; i < run.frames.size(); i++) {
		if (i < run.poll_faults.size() && run.poll_faults[i] == 2)
			return 1; // a poll failure ends the probe
		const std::vector<uint8_t> &f = run.frames[i];
		if (f.size() < 42 || get16(f, 20) != 2 || memcmp(&f[28], &probe_ip, 4) != 0)
			continue;
		return accept_mac != nullptr && memcmp(&f[22], accept_mac, 6) == 0 ? 1 : 0;
	}
	return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 17)
		return 0;
	uint32_t probe_ip, sender_ip;
	memcpy(&probe_ip, data, 4);
	memcpy(&sender_ip, data + 4, 4);
	uint8_t sender_mac[6], accept_mac[6];
	memcpy(sender_mac, data + 8, 6);
	memcpy(accept_mac, data + 14 - 3, 6); // overlaps: sometimes the sender's own address
	bool with_accept = data[14] & 1;
	bool poll_faults = data[14] & 2;
	unsigned timeout_ms = 1000;
	run = {};
	size_t at = 17;
	while (at < size && run.frames.size() < timeout_ms) {
		size_t length = data[at++];
		if (poll_faults && at < size)
			run.poll_faults.push_back(data[at++] % 3);
		length = std::min(length, size - at);
		std::vector<uint8_t> frame(data + at, data + at + length);
		// Most frames aimed at the probe, so replies are common.
		if (frame.size() >= 42 && (frame[0] & 1)) {
			frame[20] = 0;
			frame[21] = 2;
			memcpy(&frame[28], &probe_ip, 4);
		}
		run.frames.push_back(frame);
		at += length;
	}
	while (run.poll_faults.size() < run.frames.size())
		run.poll_faults.push_back(0);

	const uint8_t *accept = with_accept ? accept_mac : nullptr;
	int got =
	    arpping_with(ops, probe_ip, accept, sender_ip, sender_mac, "veth-probe", timeout_ms);
	FUZZ_REQUIRE(run.closes == 1);
	FUZZ_REQUIRE(got == expected(probe_ip, accept));
	// The request: 60 bytes, broadcast, from sender_mac, asking for probe_ip.
	FUZZ_REQUIRE(run.sent.size() == 60);
	const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	FUZZ_REQUIRE(memcmp(&run.sent[0], broadcast, 6) == 0 &&
		     memcmp(&run.sent[6], sender_mac, 6) == 0);
	FUZZ_REQUIRE(get16(run.sent, 12) == 0x0806 && get16(run.sent, 20) == 1);
	FUZZ_REQUIRE(memcmp(&run.sent[22], sender_mac, 6) == 0 &&
		     memcmp(&run.sent[28], &sender_ip, 4) == 0);
	FUZZ_REQUIRE(memcmp(&run.sent[38], &probe_ip, 4) == 0);
	return 0;
}
