// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Address-conflict probe: one broadcast ARP request, then replies are read until one comes from
// the probed address or the time-out runs out.
#include "net/arp_ops.h"

#include <cambase/arp.h>
#include <cambase/sysutil.h>

#include <arpa/inet.h>
#include <errno.h>
#include <limits.h>
#include <net/ethernet.h>
#include <string.h>
#include <unistd.h>

namespace cambase
{
namespace
{

// The 60-byte request frame; replies are read into the same buffer and read at the same offsets.
constexpr size_t frame_size = 60;
constexpr size_t min_answer_size = 42; // Ethernet header and ARP body, without padding
constexpr size_t off_eth_dest = 0;
constexpr size_t off_eth_source = 6;
constexpr size_t off_eth_type = 12;
constexpr size_t off_hw_type = 14;
constexpr size_t off_proto_type = 16;
constexpr size_t off_hw_length = 18;
constexpr size_t off_proto_length = 19;
constexpr size_t off_operation = 20;
constexpr size_t off_sender_mac = 22;
constexpr size_t off_sender_ip = 28;
constexpr size_t off_target_ip = 38;
constexpr size_t mac_length = 6;
constexpr size_t ip_length = 4;
constexpr uint16_t arp_request = 1;
constexpr uint16_t arp_reply = 2;
// The destination name field of a 16-byte sockaddr holds 14 bytes; 13 keep a terminating zero.
constexpr size_t max_ifname = 13;

void put16(uint8_t *frame, size_t offset, uint16_t value)
{
	frame[offset] = static_cast<uint8_t>(value >> 8);
	frame[offset + 1] = static_cast<uint8_t>(value);
}

uint16_t get16(const uint8_t *frame, size_t offset)
{
	return static_cast<uint16_t>(frame[offset] << 8 | frame[offset + 1]);
}

void build_request(uint8_t *frame, uint32_t probe_ip, uint32_t sender_ip, const uint8_t *sender_mac)
{
	memset(frame, 0, frame_size);
	memset(frame + off_eth_dest, 0xFF, mac_length);
	memcpy(frame + off_eth_source, sender_mac, mac_length);
	put16(frame, off_eth_type, ETHERTYPE_ARP);
	put16(frame, off_hw_type, 1); // Ethernet
	put16(frame, off_proto_type, ETHERTYPE_IP);
	frame[off_hw_length] = mac_length;
	frame[off_proto_length] = ip_length;
	put16(frame, off_operation, arp_request);
	memcpy(frame + off_sender_mac, sender_mac, mac_length);
	memcpy(frame + off_sender_ip, &sender_ip, ip_length);
	// The target hardware address stays zero.
	memcpy(frame + off_target_ip, &probe_ip, ip_length);
}

bool is_answer(const uint8_t *frame, ssize_t length, uint32_t probe_ip)
{
	return length >= static_cast<ssize_t>(min_answer_size) &&
	       get16(frame, off_operation) == arp_reply &&
	       memcmp(frame + off_sender_ip, &probe_ip, ip_length) == 0;
}

// 1 when the socket is readable, 0 when the time ran out (or it reports something else),
// -1 on a poll failure other than an interruption or a momentary lack of memory.
int wait_readable(const arp_ops &ops, int fd, int timeout_ms)
{
	struct pollfd pfd = {fd, POLLIN, 0};
	for (;;) {
		int ready = ops.poll(&pfd, 1, timeout_ms);
		if (ready >= 0)
			return ready > 0 && (pfd.revents & POLLIN) ? 1 : 0;
		if (errno != EINTR && errno != ENOMEM)
			return -1;
		if (timeout_ms > 0)
			timeout_ms--;
	}
}

// Everything after the socket exists; the caller closes it whatever this returns.
int probe_on(const arp_ops &ops, int fd, uint32_t probe_ip, const uint8_t *accept_mac,
	     uint32_t sender_ip, const uint8_t *sender_mac, const char *ifname,
	     unsigned int timeout_ms)
{
	const int on = 1;
	if (ops.setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
		return 1;

	uint8_t frame[frame_size];
	build_request(frame, probe_ip, sender_ip, sender_mac);

	struct sockaddr to;
	memset(&to, 0, sizeof to);
	strncpy(to.sa_data, ifname, max_ifname);
	if (ops.sendto(fd, frame, frame_size, 0, &to, sizeof to) < 0)
		return 1;

	// Signed, so that a time-out near UINT_MAX still ends once it has been used up.
	int64_t remaining = timeout_ms;
	do {
		uint64_t start = ops.now_us();
		int poll_ms = remaining > INT_MAX ? INT_MAX : static_cast<int>(remaining);
		int ready = wait_readable(ops, fd, poll_ms);
		if (ready < 0)
			return 1;
		if (ready > 0) {
			ssize_t length;
			do
				length = ops.recv(fd, frame, frame_size, 0);
			while (length < 0 && errno == EINTR);
			if (length < 0)
				return 1;
			if (is_answer(frame, length, probe_ip)) {
				bool ours =
				    accept_mac != nullptr &&
				    memcmp(frame + off_sender_mac, accept_mac, mac_length) == 0;
				return ours ? 1 : 0;
			}
		}
		remaining -= static_cast<int64_t>((ops.now_us() - start) / 1000) + 1;
	} while (remaining >= 0);
	return 1;
}

ssize_t system_recv(int fd, void *buf, size_t length, int flags)
{
	return ::recv(fd, buf, length, flags);
}

} // namespace

const arp_ops arp_system_ops = {
    ::socket, ::setsockopt, ::sendto, ::poll, system_recv, ::close, tolu_get_us,
};

int arpping_with(const arp_ops &ops, uint32_t probe_ip, const uint8_t *accept_mac,
		 uint32_t sender_ip, const uint8_t *sender_mac, const char *ifname,
		 unsigned int timeout_ms)
{
	if (sender_mac == nullptr || ifname == nullptr)
		return -1;
	int fd = ops.socket(AF_PACKET, SOCK_PACKET, htons(ETHERTYPE_ARP));
	if (fd < 0)
		return -1;
	int result =
	    probe_on(ops, fd, probe_ip, accept_mac, sender_ip, sender_mac, ifname, timeout_ms);
	ops.close(fd);
	return result;
}

} // namespace cambase

extern "C" int arpping(uint32_t probe_ip, const uint8_t *accept_mac, uint32_t sender_ip,
		       const uint8_t *sender_mac, const char *ifname, unsigned int timeout_ms)
{
	return cambase::arpping_with(cambase::arp_system_ops, probe_ip, accept_mac, sender_ip,
				     sender_mac, ifname, timeout_ms);
}
