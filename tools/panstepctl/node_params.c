// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* The module's parameters from sysfs, as the driver's arithmetic needs them. */
#include "node_params.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* One parameter's value as sysfs shows it, without the newline: 0 or a negative errno. */
static int read_param(const char *prefix, const char *name, char *buf, size_t len)
{
	char path[160];
	FILE *f;
	size_t n;

	snprintf(path, sizeof(path), "%s/%s%s", PCTL_PARAMS_DIR, prefix, name);
	f = fopen(path, "r");
	if (!f)
		return -errno;
	n = fread(buf, 1, len - 1, f);
	fclose(f);
	buf[n] = '\0';
	buf[strcspn(buf, "\n")] = '\0';
	return 0;
}

static int read_number(const char *prefix, const char *name, long *v)
{
	char buf[32], *end;
	int e = read_param(prefix, name, buf, sizeof(buf));

	if (e < 0)
		return e;
	*v = strtol(buf, &end, 10);
	return end == buf || *end ? -EINVAL : 0;
}

/*
 * The configuration the driver's arithmetic needs, from the parameters the module was loaded
 * with (model, gears, ramp switch); the speed limit comes with the geometry (MOTOR_IOC_GET_INFO).
 */
int pctl_read_config(const char *prefix, struct motor_config *cfg)
{
	char model[32];
	long master, slave, no_ramp;
	int e;

	e = read_param(prefix, "MODEL", model, sizeof(model));
	if (e == 0)
		e = read_number(prefix, "CONSTRUCT_MASTER_TEETH", &master);
	if (e == 0)
		e = read_number(prefix, "CONSTRUCT_SLAVE_TEETH", &slave);
	if (e == 0)
		e = read_number(prefix, "ACC_AND_DEC_DISABLE", &no_ramp);
	if (e < 0)
		return e;
	memset(cfg, 0, sizeof(*cfg));
	cfg->model = motor_model_lookup(model);
	cfg->model_name = cfg->model ? cfg->model->name : NULL;
	cfg->master_teeth = (ks_u16)master;
	cfg->slave_teeth = (ks_u16)slave;
	cfg->acc_dec_disable = (ks_s32)no_ramp;
	cfg->drive_beats = MOTOR_DRIVE_BEATS;
	return 0;
}
