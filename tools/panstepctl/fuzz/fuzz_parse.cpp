// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Fuzz target for panstepctl's command line parser: the input is split at zero bytes into
// words (each in a buffer of exactly its size), parsed with and without a device word and with
// error buffers of every small size. Checked: the result is 0 or -1; a reason always ends
// inside its buffer; a parsed request names a known command and a device that is one of the
// words.
#include "testing/fuzz_input.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include "command.h"
}

namespace
{

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 2048)
		return 0;
	int want_device = data[0] & 1;
	size_t errlen = data[0] >> 1; // 0 to 127
	std::vector<char *> argv;
	size_t start = 1;
	for (size_t i = 1; i <= size; i++) {
		if (i == size || data[i] == 0) {
			char *word = static_cast<char *>(malloc(i - start + 1));
			memcpy(word, data + start, i - start);
			word[i - start] = '\0';
			argv.push_back(word);
			start = i + 1;
		}
	}
	std::vector<char *> words = argv; // the parser may not rearrange what it was given
	argv.push_back(nullptr);

	char *err = static_cast<char *>(malloc(errlen ? errlen : 1));
	struct pctl_args out;
	memset(&out, 0xA5, sizeof(out));
	int rc =
	    pctl_parse(static_cast<int>(words.size()), argv.data(), want_device, &out, err, errlen);
	FUZZ_REQUIRE(rc == 0 || rc == -1);
	if (rc == -1 && errlen > 0)
		FUZZ_REQUIRE(memchr(err, '\0', errlen) != nullptr);
	if (rc == 0 && !out.help && !out.version) {
		FUZZ_REQUIRE(out.request.kind >= PCTL_INFO && out.request.kind <= PCTL_EVENTS);
		FUZZ_REQUIRE(out.request.name != nullptr && pctl_is_command(out.request.name));
		bool device_is_a_word = out.device == nullptr;
		for (char *w : words)
			device_is_a_word = device_is_a_word || out.device == w;
		FUZZ_REQUIRE(device_is_a_word);
		if (!want_device)
			FUZZ_REQUIRE(out.device == nullptr);
	}
	for (size_t i = 0; i < words.size(); i++) {
		FUZZ_REQUIRE(argv[i] == words[i]);
		int is = pctl_is_command(words[i]);
		FUZZ_REQUIRE(is == 0 || is == 1);
		free(words[i]);
	}
	free(err);
	return 0;
}
