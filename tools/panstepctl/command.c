// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* The command table and the parser that turns words into a request. */
#include "command.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// One bit per option, so the options seen can be checked against those a command allows. OPT_COUNT
// has to stay the highest bit, because build_request ends its loop there.
enum {
	OPT_SPEED = 1 << 0,
	OPT_WAIT = 1 << 1,
	OPT_PHY = 1 << 2,
	OPT_NO_CLAMP = 1 << 3,
	OPT_STAY = 1 << 4,
	OPT_JSON = 1 << 5,
	OPT_HELP = 1 << 6,
	OPT_VERSION = 1 << 7,
	OPT_DEG = 1 << 8,
	OPT_COUNT = 1 << 9,
};
// clang-format off
static const struct option_def {
	const char *name;
	// 0 when the option has only a long form.
	char short_name;
	unsigned bit;
	int takes_value;
} option_defs[] = {
	{"speed",    's', OPT_SPEED,    1},
	{"wait",     'w', OPT_WAIT,     0},
	{"phy",      'p', OPT_PHY,      0},
	{"no-clamp", 'n', OPT_NO_CLAMP, 0},
	{"stay",     0,   OPT_STAY,     0},
	{"deg",      'd', OPT_DEG,      0},
	{"count",    'c', OPT_COUNT,    1},
	{"json",     'j', OPT_JSON,     0},
	{"help",     'h', OPT_HELP,     0},
	{"version",  'V', OPT_VERSION,  0},
};
// clang-format on

/* An argument's name and range: positions and counts are 16-bit, directions a byte. */
struct arg_def {
	const char *name;
	// Both inclusive. They must stay within the 16-bit fields that build_request casts the values
	// to.
	long min, max;
};
static const struct arg_def arg_pos = {"POS", -32768, 32767};
static const struct arg_def arg_count = {"N", -32768, 32767};
static const struct arg_def arg_min = {"MIN", -32768, 32767};
static const struct arg_def arg_max = {"MAX", -32768, 32767};
static const struct arg_def arg_dir = {"DIR", -128, 127};
static const struct arg_def arg_pan = {"PAN", -32768, 32767};
static const struct arg_def arg_tilt = {"TILT", -32768, 32767};

// clang-format off
static const struct command_def {
	const char *name;
	enum pctl_kind kind;
	int action; /* motor_action type for PCTL_ACTION */
	// Filled from the front, with NULL for unused places: build_request counts the entries and
	// uses the position to name a missing one.
	const struct arg_def *args[2];
	// The options the command accepts, apart from --json, --help and --version, which are never
	// refused here.
	unsigned options;
} command_defs[] = {
	{"info",      PCTL_INFO,   0,                      {NULL, NULL},         0},
	{"status",    PCTL_STATUS, 0,                      {NULL, NULL},         0},
	{"limit",     PCTL_LIMIT,  0,                      {&arg_min, &arg_max}, 0},
	{"rotate",    PCTL_ACTION, MOTOR_ACTION_ROTATE,    {&arg_dir, NULL},
	 OPT_SPEED | OPT_WAIT | OPT_PHY},
	{"move-to",   PCTL_ACTION, MOTOR_ACTION_ABS_MOVE,  {&arg_pos, NULL},
	 OPT_SPEED | OPT_WAIT | OPT_PHY},
	{"move-by",   PCTL_ACTION, MOTOR_ACTION_REL_MOVE,  {&arg_count, NULL},
	 OPT_SPEED | OPT_WAIT | OPT_PHY | OPT_NO_CLAMP},
	{"stop",      PCTL_ACTION, MOTOR_ACTION_STOP,      {NULL, NULL},         0},
	{"calibrate", PCTL_ACTION, MOTOR_ACTION_CALIBRATE, {&arg_dir, NULL},     OPT_WAIT | OPT_STAY},
	{"dump",      PCTL_DUMP,   0,                      {NULL, NULL},         0},
	{"wait",      PCTL_WAIT,   0,                      {NULL, NULL},         0},
	{"goto",      PCTL_GOTO,   MOTOR_ACTION_ABS_MOVE,  {&arg_pan, &arg_tilt},
	 OPT_WAIT | OPT_DEG},
	{"events",    PCTL_EVENTS, 0,                      {NULL, NULL},         OPT_COUNT},
};
// clang-format on

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))
// The longest command takes four words (a device, limit, MIN and MAX); the rest is room for
// surplus words, which build_request can then name in its message.
#define MAX_WORDS 8

// What pctl_parse gathers in its pass over argv before it looks at the command. The words point
// into argv, and err is the caller's buffer of errlen bytes.
struct parse_state {
	unsigned options;
	long speed;
	long count;
	const char *words[MAX_WORDS];
	int nwords;
	char *err;
	size_t errlen;
};

// Writes the message, cut to errlen, and always returns -1, so that a caller can report and leave
// in one statement.
__attribute__((format(printf, 2, 3))) static int fail(struct parse_state *st, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(st->err, st->errlen, fmt, ap);
	va_end(ap);
	return -1;
}

/* A decimal integer in [min, max], with an optional sign and nothing after it. */
static int parse_long(const char *s, long min, long max, long *out)
{
	char *end;
	long v;

	if (!*s)
		return -1;
	// strtol reports overflow through errno but never clears it, so an older error would make a
	// good number look bad.
	errno = 0;
	v = strtol(s, &end, 10);
	if (errno || *end || v < min || v > max)
		return -1;
	*out = v;
	return 0;
}

// Tells the -900 of "move-by -900" from an option. This works as long as no short option is a
// digit.
static int is_negative_number(const char *s)
{
	return s[0] == '-' && s[1] >= '0' && s[1] <= '9';
}

static const struct option_def *find_option(const char *name, size_t len, char short_name)
{
	size_t i;

	for (i = 0; i < COUNT(option_defs); i++) {
		const struct option_def *o = &option_defs[i];
		// Long names need the length as well, since name may run on into "=value" and is not
		// terminated at len. A prefix such as "spe" does not match "speed".
		if (short_name ? o->short_name == short_name
			       : strlen(o->name) == len && strncmp(o->name, name, len) == 0)
			return o;
	}
	return NULL;
}

/* One option word (and its value, which may be the next word); returns words used or -1. */
static int take_option(struct parse_state *st, const char *word, const char *next)
{
	const struct option_def *o;
	const char *value = NULL;
	int used = 1;

	// A value can come as --speed=20, --speed 20, -s20 or -s 20; the two-word forms are completed
	// further down.
	if (word[1] == '-') {
		const char *name = word + 2;
		const char *eq = strchr(name, '=');
		o = find_option(name, eq ? (size_t)(eq - name) : strlen(name), 0);
		if (o && eq)
			value = eq + 1;
	} else {
		o = find_option(NULL, 0, word[1]);
		// For an option without a value, the empty string only marks that something followed the
		// letter, so -wp is refused below and not read as -w -p.
		if (o && word[2])
			value = o->takes_value ? word + 2 : "";
	}
	if (!o)
		return fail(st, "unknown option '%s'", word);
	if (!o->takes_value && value)
		return fail(st, "option '%s' takes no value", word);
	if (o->takes_value && !value) {
		if (!next)
			return fail(st, "option '%s' needs a value", word);
		// The next word is taken whatever it looks like: in "--speed -5" the -5 reaches the range
		// check and is refused there.
		value = next;
		used = 2;
	}
	if (o->bit == OPT_SPEED && parse_long(value, 0, 65535, &st->speed) < 0)
		return fail(st, "invalid speed '%s': tenths of a degree per second, 0 to 65535",
			    value);
	if (o->bit == OPT_COUNT && parse_long(value, 1, 1000000000L, &st->count) < 0)
		return fail(st, "invalid count '%s': a whole number from 1 to 1000000000", value);
	// A repeated option is no error; the last value given stays in st.
	st->options |= o->bit;
	return used;
}

static const struct command_def *find_command(const char *name)
{
	size_t i;

	for (i = 0; i < COUNT(command_defs); i++)
		if (strcmp(command_defs[i].name, name) == 0)
			return &command_defs[i];
	return NULL;
}

int pctl_is_command(const char *word)
{
	return find_command(word) != NULL;
}

/* Degrees with an optional fraction, within the range of a step position. */
static int parse_degrees(const char *s, double *out)
{
	char *end;
	double v;

	if (!*s)
		return -1;
	errno = 0;
	v = strtod(s, &end);
	// Written as a negated range so that NaN fails as well: strtod accepts "nan" and "inf".
	if (errno || *end || !(v >= -32768.0 && v <= 32767.0))
		return -1;
	*out = v;
	return 0;
}

static const char *option_name(unsigned bit)
{
	size_t i;

	for (i = 0; i < COUNT(option_defs); i++)
		if (option_defs[i].bit == bit)
			return option_defs[i].name;
	return "?";
}

static int build_request(struct parse_state *st, const struct command_def *c,
			 const char *const *args, int nargs, struct pctl_request *r)
{
	long v[2] = {0, 0};
	unsigned bit;
	int i, want = (c->args[0] != NULL) + (c->args[1] != NULL);

	// Arguments are filled from the front, so args[nargs] is the first one missing: "limit 5"
	// reports "limit needs MAX".
	if (nargs < want)
		return fail(st, "%s needs %s", c->name, c->args[nargs]->name);
	if (nargs > want)
		return fail(st, "too many arguments for %s: '%s'", c->name, args[want]);
	// Looks for an option that was given but is not in the command's set; the lowest such bit is
	// the one reported.
	for (bit = 1; bit <= OPT_COUNT; bit <<= 1) {
		if (bit == OPT_JSON || bit == OPT_HELP || bit == OPT_VERSION)
			continue;
		if ((st->options & bit) && !(c->options & bit))
			return fail(st, "option --%s does not apply to %s", option_name(bit),
				    c->name);
	}
	memset(r, 0, sizeof(*r));
	r->deg = !!(st->options & OPT_DEG);
	for (i = 0; i < want; i++) {
		// Only goto allows --deg, so past the option check this means goto. Its angles go to
		// goto_deg, while v and therefore goto_steps stay 0.
		if (r->deg) {
			if (parse_degrees(args[i], &r->goto_deg[i]) < 0)
				return fail(
				    st, "invalid %s '%s': degrees, a number from -32768 to 32767",
				    c->args[i]->name, args[i]);
			continue;
		}
		if (parse_long(args[i], c->args[i]->min, c->args[i]->max, &v[i]) < 0)
			return fail(st, "invalid %s '%s': a whole number from %ld to %ld",
				    c->args[i]->name, args[i], c->args[i]->min, c->args[i]->max);
	}

	r->kind = c->kind;
	r->name = c->name;
	// The same values are stored for every kind of request, and r->kind tells which fields count.
	// For rotate, v[0] is the direction; for limit, v holds both ends. The argument ranges checked
	// above keep the casts lossless.
	r->limit.limit_min = (__INT16_TYPE__)v[0];
	r->limit.limit_max = (__INT16_TYPE__)v[1];
	r->action.type = c->action;
	// --stay is not a flag of the action but selects a different action type.
	if (c->action == MOTOR_ACTION_CALIBRATE && (st->options & OPT_STAY))
		r->action.type = MOTOR_ACTION_CALIBRATE_STAY;
	r->action.flags = ((st->options & OPT_WAIT) ? MOTOR_FLAG_WAIT : 0) |
			  ((st->options & OPT_PHY) ? MOTOR_FLAG_PHY : 0) |
			  ((st->options & OPT_NO_CLAMP) ? MOTOR_FLAG_NO_CLAMP : 0);
	r->action.speed = (__UINT16_TYPE__)st->speed;
	r->action.value = (__INT16_TYPE__)v[0];
	r->goto_steps[0] = v[0];
	r->goto_steps[1] = v[1];
	// 0 when --count was not given, as the option itself accepts nothing below 1.
	r->count = st->count;
	return 0;
}

// Works in two steps: options and words are separated first, so options may stand anywhere, then
// the words are read as device, command and arguments. Returns 0, or -1 with a message in err.
// out->device points into argv, which must outlive it.
int pctl_parse(int argc, char *const argv[], int want_device, struct pctl_args *out, char *err,
	       size_t errlen)
{
	struct parse_state st;
	const struct command_def *c;
	int i, n, first, options_end = 0;

	memset(&st, 0, sizeof(st));
	memset(out, 0, sizeof(*out));
	st.err = err;
	st.errlen = errlen;
	for (i = 0; i < argc; i++) {
		const char *a = argv[i];
		if (!options_end && strcmp(a, "--") == 0) {
			// From here on every word is positional, even one that starts with a dash.
			options_end = 1;
		} else if (!options_end && a[0] == '-' && a[1] && !is_negative_number(a)) {
			n = take_option(&st, a, i + 1 < argc ? argv[i + 1] : NULL);
			if (n < 0)
				return -1;
			// Skips a value taken from the next word; the loop itself steps over the option.
			i += n - 1;
		} else if (st.nwords == MAX_WORDS) {
			return fail(&st, "too many arguments: '%s'", a);
		} else {
			st.words[st.nwords++] = a;
		}
	}
	out->json = !!(st.options & OPT_JSON);
	out->help = !!(st.options & OPT_HELP);
	out->version = !!(st.options & OPT_VERSION);
	// Returns before the words are checked, so --help needs neither device nor command. A bad
	// option has already failed by now.
	if (out->help || out->version)
		return 0;

	first = 0;
	// Only goto and events are recognized in the device's place. Any other first word is the
	// device, even if it is also the name of a command.
	if (want_device && st.nwords > 0 && (c = find_command(st.words[0])) &&
	    (c->kind == PCTL_GOTO || c->kind == PCTL_EVENTS)) {
		/* goto, and events of both axes: no device */
	} else if (want_device) {
		if (st.nwords == 0)
			return fail(&st, "no device given (x, y or a path)");
		out->device = st.words[first++];
	}
	if (st.nwords <= first)
		return fail(&st, "no command given");
	c = find_command(st.words[first]);
	if (!c)
		return fail(&st, "unknown command '%s'", st.words[first]);
	if (c->kind == PCTL_GOTO && out->device)
		return fail(&st, "goto moves both axes: no device before it");
	// For "y move-by -900" first is 1, so the arguments start at words[2] and there is 3 - 1 - 1 =
	// 1 of them.
	return build_request(&st, c, st.words + first + 1, st.nwords - first - 1, &out->request);
}
