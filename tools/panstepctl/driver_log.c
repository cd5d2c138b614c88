// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The one kernel service the driver's arithmetic (driver/core/motor_model.c) refers to, for
 * its geometry check, which panstepctl never runs: a message would go to standard error.
 */
#include "core/kservices.h"

#include <stdarg.h>
#include <stdio.h>

void ks_printk(const char *fmt, ...)
{
	va_list ap;

	if (fmt[0] == KS_SOH[0] && fmt[1])
		fmt += 2; /* the level prefix */
	va_start(ap, fmt);
	fputs("panstepctl: driver: ", stderr);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
}
