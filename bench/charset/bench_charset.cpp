// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Text conversion throughput beside glibc's iconv: GB2312 to UTF-8 and UTF-8 to GB2312 in chunks
// of 127 characters (the two-step converters carry no more), UTF-8 to UCS-2 whole and chunked.
// The text is generated from the exported GB2312 table: mostly level-1 hanzi with Chinese
// punctuation, some ASCII words and digits, and line breaks. Figures are MB of input per second
// (best of several rounds) and the ratio ours / iconv (above 1: ours is faster).
#include <cambase/charset.h>

#ifdef HAVE_ICONV
#include <iconv.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;
constexpr int kChunkChars = 127;
constexpr int kRounds = 7;
constexpr size_t kTextBytes = 4u << 20; // GB2312 bytes

struct Text {
	std::string gb;				    // GB2312, NUL-terminated by std::string
	std::string utf8;			    // the same characters in UTF-8
	std::vector<size_t> gb_chunks, utf8_chunks; // starts of 127-character chunks, then the end
	size_t chars = 0;
};

void append_utf8(std::string &s, uint16_t u)
{
	unsigned char b[3];
	s.append(reinterpret_cast<char *>(b), static_cast<size_t>(charsetUCS2ToUTF8(b, u)));
}

uint16_t gb_unit(unsigned lead, unsigned trail)
{
	const GB2312Section &row = gSectionTable[lead - 0xA1];
	return gUCS2Table[row.first + (trail - 0xA1)]; // rows without gaps only
}

Text make_text()
{
	Text t;
	uint32_t seed = 12345;
	auto rnd = [&seed](uint32_t n) {
		seed = seed * 1103515245u + 12345u;
		return (seed >> 8) % n;
	};
	auto add = [&t](unsigned lead, unsigned trail) {
		if (t.chars % kChunkChars == 0) {
			t.gb_chunks.push_back(t.gb.size());
			t.utf8_chunks.push_back(t.utf8.size());
		}
		if (lead == 0) {
			t.gb.push_back(static_cast<char>(trail));
			append_utf8(t.utf8, static_cast<uint16_t>(trail));
		} else {
			t.gb.push_back(static_cast<char>(lead));
			t.gb.push_back(static_cast<char>(trail));
			append_utf8(t.utf8, gb_unit(lead, trail));
		}
		t.chars++;
	};
	static const char *const words[] = {"IPC", "WiFi", "1080P", "H.264", "RTSP", "2026"};
	while (t.gb.size() < kTextBytes) {
		const uint32_t r = rnd(100);
		if (r < 84) { // a level-1 hanzi: rows B0 to D6 (D7 is short)
			add(0xB0 + rnd(0xD7 - 0xB0), 0xA1 + rnd(94));
		} else if (r < 90) {
			static const unsigned punct[][2] = {{0xA3, 0xAC}, {0xA1, 0xA3},
							    {0xA1, 0xA2}, {0xA3, 0xBA},
							    {0xA1, 0xB0}, {0xA1, 0xB1}};
			const auto &p = punct[rnd(6)];
			add(p[0], p[1]);
		} else if (r < 97) {
			add(0, ' ');
		} else if (r < 99) {
			for (const char *w = words[rnd(6)]; *w; w++)
				add(0, static_cast<unsigned char>(*w));
		} else {
			add(0, '\n');
		}
	}
	t.gb_chunks.push_back(t.gb.size());
	t.utf8_chunks.push_back(t.utf8.size());
	return t;
}

volatile unsigned char sink;

double seconds(const std::function<void()> &run)
{
	const auto start = clock_type::now();
	run();
	return std::chrono::duration<double>(clock_type::now() - start).count();
}

#ifdef HAVE_ICONV
class Iconv
{
public:
	Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
	~Iconv()
	{
		if (ok())
			iconv_close(cd_);
	}
	bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
	// Converts [in, in + len) into out; returns the bytes written, or -1.
	long convert(const char *in, size_t len, char *out, size_t size)
	{
		char *ip = const_cast<char *>(in), *op = out;
		size_t il = len, ol = size;
		if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
			return -1;
		return static_cast<long>(size - ol);
	}

private:
	iconv_t cd_;
};
#endif

// One direction: ours and (when available) iconv on the same input, timed in alternation so that
// a change in the machine's load touches both; the best round of each counts.
struct Case {
	const char *what;
	size_t input_bytes;
	std::function<void()> ours, iconv;
	double ours_mbps = 0, iconv_mbps = 0;
};

void measure(std::vector<Case> &cases)
{
	for (int round = 0; round < kRounds; round++) {
		for (Case &c : cases) {
			c.ours_mbps = std::max(c.ours_mbps, c.input_bytes / 1e6 / seconds(c.ours));
			if (c.iconv)
				c.iconv_mbps =
				    std::max(c.iconv_mbps, c.input_bytes / 1e6 / seconds(c.iconv));
		}
	}
}

void print(const Case &c)
{
	if (c.iconv)
		printf("%-40s ours %7.1f MB/s   iconv %7.1f MB/s   ours/iconv %5.2f\n", c.what,
		       c.ours_mbps, c.iconv_mbps, c.ours_mbps / c.iconv_mbps);
	else
		printf("%-40s ours %7.1f MB/s   iconv n/a\n", c.what, c.ours_mbps);
}

} // namespace

int main()
{
	const Text t = make_text();
	printf("text: %zu characters, %zu bytes GB2312, %zu bytes UTF-8, %zu chunks of %d "
	       "characters\n",
	       t.chars, t.gb.size(), t.utf8.size(), t.gb_chunks.size() - 1, kChunkChars);
	const size_t nchunks = t.gb_chunks.size() - 1;
	std::vector<char> out(t.gb.size() * 4 + 16);
	int mismatches = 0;

	// Chunked conversions: ours gets each chunk's start and length, as a daemon would, and
	// stops after 127 characters; the chunk's end is the next character's start.
	using Convert = int (*)(void *, int, const void *, int);
	auto ours_chunked = [&](Convert convert, int outsize, const std::string &src,
				const std::vector<size_t> &chunks, std::string *keep) {
		for (size_t c = 0; c < nchunks; c++) {
			const int n = convert(out.data(), outsize, src.data() + chunks[c],
					      static_cast<int>(chunks[c + 1] - chunks[c]));
			if (keep)
				keep->append(out.data(), static_cast<size_t>(n));
		}
		sink = static_cast<unsigned char>(out[0]);
	};
	std::vector<Case> cases = {
	    {"GB2312 -> UTF-8, 127-character chunks",
	     t.gb.size(),
	     [&] { ours_chunked(charsetGB2312ToUTF8String, 512, t.gb, t.gb_chunks, nullptr); },
	     {}},
	    {"UTF-8 -> GB2312, 127-character chunks",
	     t.utf8.size(),
	     [&] { ours_chunked(charsetUTF8ToGB2312String, 256, t.utf8, t.utf8_chunks, nullptr); },
	     {}},
	    {"UTF-8 -> UCS-2, 127-character chunks",
	     t.utf8.size(),
	     [&] {
		     ours_chunked(charsetUTF8ToUCS2String, 2 * kChunkChars + 2, t.utf8,
				  t.utf8_chunks, nullptr);
	     },
	     {}},
	    {"UTF-8 -> UCS-2, whole text in one call",
	     t.utf8.size(),
	     [&] {
		     charsetUTF8ToUCS2String(out.data(), static_cast<int>(out.size()),
					     t.utf8.data(), static_cast<int>(t.utf8.size()));
		     sink = static_cast<unsigned char>(out[0]);
	     },
	     {}},
	};

	// Our outputs against the text itself (each chunk's terminator taken out).
	auto strip = [](const std::string &s, size_t unit) {
		std::string r;
		for (size_t i = 0; i < s.size(); i += unit)
			if (s.compare(i, unit, std::string(unit, '\0')) != 0)
				r.append(s, i, unit);
		return r;
	};
	std::string got;
	ours_chunked(charsetGB2312ToUTF8String, 512, t.gb, t.gb_chunks, &got);
	mismatches += strip(got, 1) != t.utf8;
	got.clear();
	ours_chunked(charsetUTF8ToGB2312String, 256, t.utf8, t.utf8_chunks, &got);
	mismatches += strip(got, 1) != t.gb;

#ifdef HAVE_ICONV
	Iconv gb_utf8("UTF-8", "EUC-CN"), utf8_gb("EUC-CN", "UTF-8"), utf8_ucs2("UCS-2LE", "UTF-8");
	if (gb_utf8.ok() && utf8_gb.ok() && utf8_ucs2.ok()) {
		auto chunked = [&](Iconv &cd, const std::string &src,
				   const std::vector<size_t> &chunks, std::string *keep) {
			for (size_t c = 0; c < nchunks; c++) {
				const long n =
				    cd.convert(src.data() + chunks[c], chunks[c + 1] - chunks[c],
					       out.data(), 1024);
				if (keep && n > 0)
					keep->append(out.data(), static_cast<size_t>(n));
			}
			sink = static_cast<unsigned char>(out[0]);
		};
		cases[0].iconv = [&] { chunked(gb_utf8, t.gb, t.gb_chunks, nullptr); };
		cases[1].iconv = [&] { chunked(utf8_gb, t.utf8, t.utf8_chunks, nullptr); };
		cases[2].iconv = [&] { chunked(utf8_ucs2, t.utf8, t.utf8_chunks, nullptr); };
		cases[3].iconv = [&] {
			utf8_ucs2.convert(t.utf8.data(), t.utf8.size(), out.data(), out.size());
			sink = static_cast<unsigned char>(out[0]);
		};
		// UCS-2 from both, chunk by chunk.
		std::string ours_ucs2, theirs_ucs2;
		ours_chunked(charsetUTF8ToUCS2String, 2 * kChunkChars + 2, t.utf8, t.utf8_chunks,
			     &ours_ucs2);
		chunked(utf8_ucs2, t.utf8, t.utf8_chunks, &theirs_ucs2);
		mismatches += strip(ours_ucs2, 2) != theirs_ucs2;
	} else {
		printf("iconv lacks EUC-CN here: our converters are measured alone\n");
	}
#endif
	measure(cases);
	for (const Case &c : cases)
		print(c);
	printf("outputs %s\n", mismatches ? "DIFFER" : "agree (ours with the text and with iconv)");
	return mismatches ? 1 : 0;
}
