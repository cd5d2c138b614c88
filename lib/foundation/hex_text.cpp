// MAC addresses and byte strings to and from hex text.
#include <cambase/bytes.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

constexpr unsigned int kMacBytes = 6;
constexpr unsigned int kMacTextSize = 18; // "00-1A-2B-3C-4D-5E" and its terminator

// Value of one hex digit, or -1.
int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

} // namespace

extern "C" {

int mac_to_hex(const char *text, unsigned char *out)
{
	if (!text || !out)
		return -1;
	for (unsigned int i = 0; i < kMacBytes; i++) {
		if (*text == '-')
			text++;
		int hi = hex_digit(text[0]);
		if (hi < 0)
			return -1;
		int lo = hex_digit(text[1]);
		if (lo < 0)
			return -1;
		out[i] = static_cast<unsigned char>(hi << 4 | lo);
		text += 2;
	}
	return 0;
}

int hex_to_mac(char *out, unsigned int size, const unsigned char *mac)
{
	if (!out || !mac || size < kMacTextSize)
		return -1;
	snprintf(out, size, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
		 mac[5]);
	return 0;
}

int bytes_to_hex_str(const unsigned char *data, unsigned int count, char *out, unsigned int size)
{
	if (!out || !data || uint64_t{size} < 2 * uint64_t{count} + 1)
		return -1;
	static const char digits[] = "0123456789ABCDEF";
	for (unsigned int i = 0; i < count; i++) {
		out[2 * i] = digits[data[i] >> 4];
		out[2 * i + 1] = digits[data[i] & 0x0F];
	}
	out[2 * uint64_t{count}] = '\0';
	return 0;
}

int hex_str_to_bytes(unsigned char *out, const char *text, unsigned int count)
{
	if (!out || !text)
		return -1;
	size_t need = 2 * size_t{count};
	if (strnlen(text, need) < need)
		return -1;
	memset(out, 0, count);
	for (unsigned int i = 0; i < count; i++) {
		int hi = hex_digit(text[2 * i]);
		if (hi < 0)
			return -1;
		out[i] = static_cast<unsigned char>(hi << 4);
		int lo = hex_digit(text[2 * i + 1]);
		if (lo < 0)
			return -1;
		out[i] |= static_cast<unsigned char>(lo);
	}
	return 0;
}

} // extern "C"
