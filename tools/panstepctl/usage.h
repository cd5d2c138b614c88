/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* panstepctl's manual: the --help text. */
#ifndef PANSTEPCTL_USAGE_H
#define PANSTEPCTL_USAGE_H

#include <stdio.h>

#ifndef PANSTEPCTL_VERSION
#define PANSTEPCTL_VERSION "1.0.0"
#endif

void pctl_usage(FILE *out);
/* The short hint after a usage error. */
void pctl_usage_hint(FILE *err);

#endif
