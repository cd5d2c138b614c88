// GB2312 to and from UTF-8, through UCS-2 in a buffer of 256 bytes (127 characters at most).
#include <cambase/charset.h>

#include <cstring>

namespace
{

constexpr int kStepBufferSize = 256;

} // namespace

extern "C" {

int charsetUTF8ToGB2312String(void *out, int outsize, const void *in, int inlen)
{
	unsigned char ucs2[kStepBufferSize];
	memset(ucs2, 0, sizeof ucs2);
	const int got = charsetUTF8ToUCS2String(ucs2, kStepBufferSize, in, inlen);
	if (static_cast<short>(got) <= 0)
		return 0;
	return charsetUCS2ToGB2312String(out, outsize, ucs2);
}

int charsetGB2312ToUTF8String(void *out, int outsize, const void *in, int inlen)
{
	unsigned char ucs2[kStepBufferSize];
	memset(ucs2, 0, sizeof ucs2);
	const int got = charsetGB2312ToUCS2String(ucs2, kStepBufferSize, in, inlen);
	if (got <= 0)
		return 0;
	return charsetUCS2ToUTF8String(out, outsize, ucs2, got);
}

} // extern "C"
