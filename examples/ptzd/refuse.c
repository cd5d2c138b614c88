// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* The reason a check failed, written for its caller's message: the checks' one way out. */
#include "ptzd.h"

#include <stdarg.h>
#include <stdio.h>

int ptzd_refuse(char *why, size_t whylen, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(why, whylen, fmt, ap);
	va_end(ap);
	return -1;
}
