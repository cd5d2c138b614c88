// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "camd.h"

#include <cambase/dns.h>
#include <cambase/ringbuffer.h>

// Turns result codes into printable names: each public function hands its own table to one shared
// linear search, so a number used by both code sets cannot pick up the other set's name.
struct code_name {
	int code;
	const char *name;
};

// The # operator takes the argument unexpanded, so CODE(DNS_ERR_RECV) pairs the constant's value
// with the text "DNS_ERR_RECV".
#define CODE(c)                                                                                    \
	{                                                                                          \
		c, #c                                                                              \
	}

static const struct code_name ringbuffer_codes[] = {
    {0, "success"},	     CODE(RINGBUFFER_EINVAL),	CODE(RINGBUFFER_ENODATA),
    CODE(RINGBUFFER_ESTALE), CODE(RINGBUFFER_ENOSPACE), CODE(RINGBUFFER_EDESTROYED),
};

// Has no entry for 0, so a lookup that succeeded would print as "an unknown code"; show_missing
// tests for 0 first.
static const struct code_name dns_codes[] = {
    CODE(DNS_ERR_NOMEM),      CODE(DNS_ERR_NO_SERVER),	CODE(DNS_ERR_PARAM),   CODE(DNS_ERR_RECV),
    CODE(DNS_ERR_BAD_REPLY),  CODE(DNS_ERR_NO_ADDRESS), CODE(DNS_ERR_TIMEOUT), CODE(DNS_ERR_SEND),
    CODE(DNS_ERR_ADD_SOCKET), CODE(DNS_ERR_ADD_TIMER),
};

static const char *find(const struct code_name *table, size_t n, int code)
{
	size_t i;

	for (i = 0; i < n; i++)
		if (table[i].code == code)
			return table[i].name;
	// Never NULL, so callers can pass the result straight to a %s.
	return "an unknown code";
}

const char *ringbuffer_result_name(int code)
{
	return find(ringbuffer_codes, sizeof(ringbuffer_codes) / sizeof(ringbuffer_codes[0]), code);
}

const char *dns_error_name(int code)
{
	return find(dns_codes, sizeof(dns_codes) / sizeof(dns_codes[0]), code);
}
