// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// inetd_debug: one formatted diagnostic line prefixed with the caller's function and line.
#include <cambase/inet.h>

#include <stdarg.h>
#include <stdio.h>

extern "C" __attribute__((format(printf, 3, 4))) int inetd_debug(const char *func, int line,
								 const char *fmt, ...)
{
	if (func == nullptr || fmt == nullptr)
		return -1;
	char message[500] = {};
	va_list args;
	va_start(args, fmt);
	vsnprintf(message, sizeof(message) - 1, fmt, args);
	va_end(args);
	printf("[%s()]:[%d]:%s", func, line, message);
	return 0;
}
