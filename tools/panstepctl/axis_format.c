// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* Text and JSON renderings of motor_info and motor_status. */
#include "axis_format.h"

int pctl_step_angle(const struct motor_info *info, int steps, double *deg)
{
	double per_step;

	if (info->max_steps == 0)
		return 0;
	// The cast keeps the fraction that integer division would drop. With 180 degrees over 720
	// steps a step is 0.25 degrees; from a step0_angle of -90, step 100 lies at -65, or at -115
	// when the steps fall as the angle grows.
	per_step = (double)info->angle_range / info->max_steps;
	if (info->forward_direction != 1)
		per_step = -per_step;
	*deg = info->step0_angle + steps * per_step;
	return 1;
}

int pctl_angle_steps(const struct motor_info *info, double deg, int *steps)
{
	double d = deg - info->step0_angle, v;

	if (info->angle_range == 0)
		return -1;
	if (info->forward_direction != 1)
		d = -d;
	// The inverse of pctl_step_angle: with 180 degrees, 720 steps and step 0 at -90, an angle of
	// -65 gives 25 * 720 / 180 = 100.
	v = d * info->max_steps / info->angle_range;
	// Moves the value half a step away from zero, so that the cast below rounds: -2.5 becomes -3.0
	// and then -3.
	v = v < 0 ? v - 0.5 : v + 0.5;
	// Tested before the cast, since converting a double that does not fit an int is undefined.
	// Truncation turns what passes into -32768..32767, and the negated form also refuses NaN, for
	// which each comparison is false.
	if (!(v > -32769.0 && v < 32768.0))
		return -1;
	*steps = (int)v; /* truncation toward zero after the half: the nearest */
	return 0;
}

/* A JSON string: quotes, backslashes and control characters escaped. */
static void json_string(FILE *out, const char *s)
{
	fputc('"', out);
	for (; *s; s++) {
		// Unsigned, because where char is signed a byte from 0x80 up would be negative and pass
		// for a control character. Such bytes are copied as they are, which keeps UTF-8 text
		// intact.
		unsigned char c = (unsigned char)*s;
		if (c == '"' || c == '\\')
			fprintf(out, "\\%c", c);
		else if (c < 0x20)
			fprintf(out, "\\u%04x", c);
		else
			fputc(c, out);
	}
	fputc('"', out);
}

static const char *json_bool(int v)
{
	return v ? "true" : "false";
}

void pctl_print_info(FILE *out, const char *device, const struct motor_info *info, int json)
{
	// 0 stands for an axis without an angle range, which would otherwise divide by zero.
	double per_degree = info->angle_range ? (double)info->max_steps / info->angle_range : 0;

	if (json) {
		fputs("{\"device\":", out);
		json_string(out, device);
		fprintf(out,
			",\"angle_range\":%d,\"max_speed\":%u,\"max_steps\":%d,"
			"\"phy_min_steps\":%d,\"phy_max_steps\":%d,\"step0_angle\":%d,"
			"\"forward_direction\":%d,\"steps_per_degree\":%.3f}\n",
			info->angle_range, info->max_speed, info->max_steps, info->phy_min_steps,
			info->phy_max_steps, info->step0_angle, info->forward_direction,
			per_degree);
		return;
	}
	fprintf(out, "%s:\n", device);
	fprintf(out, "\tangle range:     %d degrees, step 0 at %d degrees, steps %s\n",
		info->angle_range, info->step0_angle,
		info->forward_direction == 1 ? "grow with the angle" : "fall as the angle grows");
	fprintf(out, "\tuser range:      0..%d steps (%.2f steps a degree)\n", info->max_steps,
		per_degree);
	fprintf(out, "\tphysical range:  %d..%d steps\n", info->phy_min_steps, info->phy_max_steps);
	// Speeds are in tenths of a degree per second: 455 prints as 45.5 degrees/s.
	fprintf(out, "\tspeed limit:     %u (%.1f degrees/s)\n", info->max_speed,
		info->max_speed / 10.0);
}

static const char *state_name(const struct motor_status *st)
{
	// Tested first, so an axis with both flags set is reported as calibrating, not as moving.
	if (st->is_calibrating)
		return "calibrating";
	return st->is_rotating ? "moving" : "at rest";
}

void pctl_print_status(FILE *out, const char *device, const struct motor_info *info,
		       const struct motor_status *st, int json)
{
	double deg = 0;
	// Without an angle the JSON object still has its "angle" key, set to null, so scripts find the
	// same keys for every axis; the text form leaves the degrees out.
	int has_angle = pctl_step_angle(info, st->steps, &deg);

	if (json) {
		fputs("{\"device\":", out);
		json_string(out, device);
		fprintf(out, ",\"steps\":%d,\"angle\":", st->steps);
		if (has_angle)
			fprintf(out, "%.1f", deg);
		else
			fputs("null", out);
		fprintf(out,
			",\"speed\":%d,\"is_rotating\":%s,\"is_calibrating\":%s,"
			"\"direction\":%d}\n",
			st->speed, json_bool(st->is_rotating), json_bool(st->is_calibrating),
			st->direction);
		return;
	}
	fprintf(out, "%s:\n", device);
	if (has_angle)
		fprintf(out, "\tposition:   %d steps (%.1f degrees)\n", st->steps, deg);
	else
		fprintf(out, "\tposition:   %d steps\n", st->steps);
	fprintf(out, "\tstate:      %s\n", state_name(st));
	// 0 is not a standstill but the absence of a chosen speed, so it must not be printed as 0.0
	// degrees/s.
	if (st->speed == 0)
		fputs("\tspeed:      0 (the model's maximum step frequency)\n", out);
	else
		fprintf(out, "\tspeed:      %d (%.1f degrees/s)\n", st->speed, st->speed / 10.0);
	fprintf(out, "\tdirection:  %+d\n", st->direction);
}

// clang-format off
static const char *const event_names[] = {
	[MOTOR_EVENT_ARRIVED] = "arrived",
	[MOTOR_EVENT_STOPPED] = "stopped",
	[MOTOR_EVENT_CALIBRATED] = "calibrated",
};
// clang-format on

const char *pctl_event_name(unsigned type)
{
	return type < sizeof(event_names) / sizeof(event_names[0]) ? event_names[type] : NULL;
}

void pctl_print_event(FILE *out, const char *device, const struct motor_event *ev, int json)
{
	// A type without a name is still reported, by its number: in JSON "type" is then a number
	// instead of a string.
	const char *name = pctl_event_name(ev->type);
	unsigned long long t = ev->time_ns;

	if (json) {
		fputs("{\"device\":", out);
		json_string(out, device);
		fprintf(out, ",\"seq\":%u,\"type\":", ev->seq);
		if (name)
			json_string(out, name);
		else
			fprintf(out, "%u", ev->type);
		fprintf(out, ",\"steps\":%d,\"time_ns\":%llu}\n", ev->steps, t);
	} else if (name) {
		// Seconds and the nanosecond rest, padded to nine digits so that it reads as a decimal
		// fraction: 5000000042 prints as 5.000000042.
		fprintf(out, "%llu.%09llu %s: %s at %d steps (seq %u)\n", t / 1000000000ULL,
			t % 1000000000ULL, device, name, ev->steps, ev->seq);
	} else {
		fprintf(out, "%llu.%09llu %s: event type %u at %d steps (seq %u)\n",
			t / 1000000000ULL, t % 1000000000ULL, device, ev->type, ev->steps, ev->seq);
	}
	// Output to a pipe or file is buffered in blocks; the flush hands each event to the reader as
	// it is printed.
	fflush(out);
}
