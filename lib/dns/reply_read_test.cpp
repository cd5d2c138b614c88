// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Address extraction from hand-built replies, honest and lying ones.
#include "codec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <vector>

namespace
{

using bytes = std::vector<uint8_t>;

// Puts replies together record by record behind a fixed header and question, then reads them with
// the first-address reader and the collecting reader, both exported and bounded. For well-formed
// replies all four readings must agree with the expected row. For lying ones the table compares
// just the bounded readings, because the exported readers take the zero bytes behind the datagram
// as part of the reply. Addresses are compared in network byte order, as inet_pton stores them.
uint32_t addr(const char *dotted)
{
	in_addr a{};
	inet_pton(AF_INET, dotted, &a);
	return a.s_addr;
}

// A reply to "abcdefg.hij" (question length 17) with answers appended by the caller.
struct reply_builder {
	bytes b;
	// The count is written as given, whatever records follow, which is how a reply comes to
	// declare more or fewer than it has.
	explicit reply_builder(uint16_t ancount)
	{
		b = {0x12, 0x34, 0x81, 0x80, 0, 1, uint8_t(ancount >> 8), uint8_t(ancount),
		     0,	   0,	 0,    0};
		bytes q = {7, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 3, 'h', 'i', 'j', 0, 0, 1, 0, 1};
		b.insert(b.end(), q.begin(), q.end());
	}
	reply_builder &raw(const bytes &x)
	{
		b.insert(b.end(), x.begin(), x.end());
		return *this;
	}
	reply_builder &record(const bytes &name, uint16_t type, const bytes &rdata,
			      int rdlength = -1)
	{
		// A negative rdlength declares the real size; any other value is written as it stands, so
		// 400 can be claimed for four bytes.
		uint16_t len = rdlength < 0 ? uint16_t(rdata.size()) : uint16_t(rdlength);
		raw(name);
		raw({uint8_t(type >> 8), uint8_t(type), 0, 1, 0, 0, 0x0e, 0x10, uint8_t(len >> 8),
		     uint8_t(len)});
		return raw(rdata);
	}
	reply_builder &a(const char *dotted, const bytes &name = pointer)
	{
		uint32_t v = addr(dotted);
		const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
		return record(name, 1, bytes(p, p + 4));
	}
	static const bytes pointer;
};
// Offset 12, where the question's name begins; the readers step over a pointer and do not follow
// it.
const bytes reply_builder::pointer = {0xC0, 0x0C};

constexpr int qlen = 17;
const bytes uncompressed = {7, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 3, 'h', 'i', 'j', 0};
bytes cut(bytes b, size_t n)
{
	b.resize(n);
	return b;
}

// The target ends in a pointer to offset 12. When this is the first answer, its RDATA begins at 29
// + 2 + 10 = 41, or 0x29, the offset that the two A records behind it use as their name.
const bytes cname_rdata = {3, 'w', 'w', 'w', 0xC0, 0x0C};

// Both readers through the exported functions (whole receive buffer) and the bounded ones
// given exactly the datagram, in a heap block of that size so any over-read is caught.
struct readings {
	uint32_t first_exported, first_bounded;
	std::vector<uint32_t> all_exported, all_bounded;
};

readings read_all(const bytes &datagram, int max = 8)
{
	readings r{};
	auto full = std::make_unique<uint8_t[]>(DNS_PACKET_MAX);
	// A record read from these zeros has an empty name, type 0 and length 0, so an ANCOUNT that is
	// too high adds no address.
	memset(full.get(), 0, DNS_PACKET_MAX);
	memcpy(full.get(), datagram.data(), std::min<size_t>(datagram.size(), DNS_PACKET_MAX));
	auto exact = std::make_unique<uint8_t[]>(datagram.size());
	memcpy(exact.get(), datagram.data(), datagram.size());

	r.first_exported = dns_query_ip(full.get(), qlen);
	r.first_bounded = cambase::dns::first_address(exact.get(), datagram.size(), qlen);
	std::vector<uint32_t> out(max + 2, 0);
	int n = get_muti_ip_addr_from_response_pkt(full.get(), qlen, out.data(), max);
	r.all_exported.assign(out.begin(), out.begin() + std::max(n, 0));
	std::fill(out.begin(), out.end(), 0);
	n = cambase::dns::collect_addresses(exact.get(), datagram.size(), qlen, out.data(), max);
	r.all_bounded.assign(out.begin(), out.begin() + std::max(n, 0));
	return r;
}

TEST(ReplyRead, HonestReplies)
{
	std::vector<uint32_t> ten;
	reply_builder tenfold(10);
	for (int i = 1; i <= 10; i++) {
		std::string ip = "10.0.0." + std::to_string(i);
		tenfold.a(ip.c_str());
		// The reply keeps all ten records, but the expected list stops at the default max of
		// read_all.
		if (i <= 8)
			ten.push_back(addr(ip.c_str()));
	}
	struct row {
		const char *what;
		bytes reply;
		uint32_t first;
		std::vector<uint32_t> all;
	} rows[] = {
	    {"no answers", reply_builder(0).b, 0, {}},
	    {"no answers but bytes behind the question", reply_builder(0).a("1.2.3.4").b, 0, {}},
	    {"one A", reply_builder(1).a("1.2.3.4").b, addr("1.2.3.4"), {addr("1.2.3.4")}},
	    {"CNAME then two A",
	     reply_builder(3)
		 .record(reply_builder::pointer, 5, cname_rdata)
		 .a("10.1.1.1", {0xC0, 0x29})
		 .a("10.1.1.2", {0xC0, 0x29})
		 .b,
	     addr("10.1.1.1"),
	     {addr("10.1.1.1"), addr("10.1.1.2")}},
	    {"ten A, max 8", tenfold.b, addr("10.0.0.1"), ten},
	    {"uncompressed names",
	     reply_builder(2).a("9.9.9.1", uncompressed).a("9.9.9.2", uncompressed).b,
	     addr("9.9.9.1"),
	     {addr("9.9.9.1"), addr("9.9.9.2")}},
	    {"A with RDLENGTH 6 takes the first four bytes",
	     reply_builder(2).record(reply_builder::pointer, 1, {1, 2, 3, 4, 5, 6}).a("7.7.7.7").b,
	     addr("1.2.3.4"),
	     {addr("1.2.3.4"), addr("7.7.7.7")}},
	    {"AAAA and TXT are skipped",
	     reply_builder(3)
		 .record(reply_builder::pointer, 28, bytes(16, 0xFE))
		 .record(reply_builder::pointer, 16, {3, 'a', 'b', 'c'})
		 .a("8.8.4.4")
		 .b,
	     addr("8.8.4.4"),
	     {addr("8.8.4.4")}},
	};
	for (const row &r : rows) {
		readings got = read_all(r.reply);
		EXPECT_EQ(got.first_exported, r.first) << r.what;
		EXPECT_EQ(got.first_bounded, r.first) << r.what;
		EXPECT_EQ(got.all_exported, r.all) << r.what;
		EXPECT_EQ(got.all_bounded, r.all) << r.what;
	}
}

TEST(ReplyRead, MaxLimitsTheCountWhateverTheRecordTypes)
{
	bytes reply = reply_builder(4)
			  .a("1.1.1.1")
			  .record(reply_builder::pointer, 5, cname_rdata)
			  .a("2.2.2.2")
			  .a("3.3.3.3")
			  .b;
	EXPECT_EQ(read_all(reply, 1).all_bounded, std::vector<uint32_t>{addr("1.1.1.1")});
	// The second address lies behind the CNAME, so skipped records do not use up max.
	EXPECT_EQ(read_all(reply, 2).all_exported,
		  (std::vector<uint32_t>{addr("1.1.1.1"), addr("2.2.2.2")}));
	uint32_t out[4] = {};
	// The datagram is passed without padding to DNS_PACKET_MAX; this works because a max of 0 and
	// a null array return before the reply is read.
	EXPECT_EQ(get_muti_ip_addr_from_response_pkt(reply.data(), qlen, out, 0), 0);
	EXPECT_EQ(get_muti_ip_addr_from_response_pkt(reply.data(), qlen, nullptr, 4), 0);
	EXPECT_EQ(out[0], 0u);
}

// The two readers skip names by different rules: a pointer other than 0xC0 (0xC1 = offset
// above 255) is two bytes for the byte-wise reader but a run up to the next zero byte for the
// first-address reader, which here lands inside the fixed fields and finds nothing.
TEST(ReplyRead, NameSkippingRulesDiffer)
{
	// The type's high byte at offset 31 is the first zero after 0xC1, so the first-address reader
	// goes on at 32 and takes 0x0100 as the type and 0x0405 as the length. The second record has
	// the one-byte root name.
	bytes reply = reply_builder(2).record({0xC1, 0x05}, 1, {5, 5, 5, 5}).a("6.6.6.6", {0}).b;
	readings got = read_all(reply);
	EXPECT_EQ(got.all_bounded, (std::vector<uint32_t>{addr("5.5.5.5"), addr("6.6.6.6")}));
	EXPECT_EQ(got.first_bounded, 0u);
	EXPECT_EQ(got.first_exported, 0u);
	EXPECT_EQ(got.all_exported, got.all_bounded);
}

TEST(ReplyRead, LyingRepliesStopAtTheBytesReceived)
{
	bytes terminatorless = reply_builder(1).b;
	terminatorless.insert(terminatorless.end(), 40, 'x');
	// The second record is refused as a whole, though its four address bytes are present.
	bytes rdlength_past_end =
	    reply_builder(2).a("1.1.1.1").record(reply_builder::pointer, 1, {2, 2, 2, 2}, 400).b;
	// Declares two bytes and has them, so it passes the length check and fails on the four an
	// address needs.
	bytes a_cut_short = reply_builder(1).record(reply_builder::pointer, 1, {3, 3}).b;
	bytes fixed_fields_cut = reply_builder(1).raw({0xC0, 0x0C, 0, 1, 0, 1}).b;
	struct row {
		const char *what;
		bytes reply;
		uint32_t first;
		std::vector<uint32_t> all;
	} rows[] = {
	    {"ANCOUNT larger than the records",
	     reply_builder(9).a("4.4.4.4").a("5.5.5.5").b,
	     addr("4.4.4.4"),
	     {addr("4.4.4.4"), addr("5.5.5.5")}},
	    {"ANCOUNT 65535, nothing behind", reply_builder(0xFFFF).b, 0, {}},
	    {"RDLENGTH past the end", rdlength_past_end, addr("1.1.1.1"), {addr("1.1.1.1")}},
	    {"A record cut inside its address", a_cut_short, 0, {}},
	    {"fixed fields cut", fixed_fields_cut, 0, {}},
	    {"name without terminator", terminatorless, 0, {}},
	    {"shorter than the header", bytes{0x12, 0x34, 0x81, 0x80, 0, 1, 0, 1}, 0, {}},
	    {"question longer than the datagram", cut(reply_builder(1).a("1.1.1.1").b, 20), 0, {}},
	};
	for (const row &r : rows) {
		readings got = read_all(r.reply);
		EXPECT_EQ(got.first_bounded, r.first) << r.what;
		EXPECT_EQ(got.all_bounded, r.all) << r.what;
	}
	// Exported readers: the bound is the whole receive buffer.
	auto full = std::make_unique<uint8_t[]>(DNS_PACKET_MAX);
	// No zero byte follows the question, so both name skips search to the end of the buffer and
	// give up.
	memset(full.get(), 'x', DNS_PACKET_MAX);
	memcpy(full.get(), reply_builder(3).b.data(), 12 + qlen);
	uint32_t out[8];
	EXPECT_EQ(dns_query_ip(full.get(), qlen), 0u);
	EXPECT_EQ(get_muti_ip_addr_from_response_pkt(full.get(), qlen, out, 8), 0);
	EXPECT_EQ(dns_query_ip(full.get(), 5000), 0u);
	// Refused before it is converted to an unsigned offset.
	EXPECT_EQ(dns_query_ip(full.get(), -1), 0u);
	EXPECT_EQ(dns_query_ip(nullptr, qlen), 0u);
}

} // namespace
