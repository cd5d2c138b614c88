// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The preset file: a name and two angles in degrees a line, '#' to the end of a line a
 * comment. Read whole and checked before anything is taken, so that a bad file is refused at
 * start with the line that is wrong, never half loaded or found out when a preset is used.
 */
#include "ptzd.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define PRESETS_FILE_MAX 65536 /* far more than PTZD_MAX_PRESETS lines need */

/* The whole file into buf (NUL-terminated): its length, or -1 with why. */
static long read_whole(const char *path, char *buf, size_t size, char *why, size_t whylen)
{
	struct stat st;
	size_t got = 0;
	/* O_NONBLOCK: a FIFO's open must not wait for a writer (it is refused below) */
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

	if (fd < 0)
		return ptzd_refuse(why, whylen, "%s: %s", path, strerror(errno));
	if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		return ptzd_refuse(why, whylen, "%s: not a regular file", path);
	}
	for (;;) {
		ssize_t n = read(fd, buf + got, size - 1 - got);

		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			close(fd);
			return ptzd_refuse(why, whylen, "%s: %s", path, strerror(errno));
		}
		if (n == 0)
			break;
		got += (size_t)n;
		if (got == size - 1) {
			close(fd);
			return ptzd_refuse(why, whylen, "%s: longer than %zu bytes", path,
					   size - 2);
		}
	}
	close(fd);
	buf[got] = '\0';
	return (long)got;
}

/* An angle: a finite number within the bound, the whole word. */
static int angle(const char *word, double *out)
{
	char *end;

	errno = 0;
	*out = strtod(word, &end);
	return *end == '\0' && end != word && errno == 0 && isfinite(*out) &&
		       fabs(*out) <= PTZD_ANGLE_MAX
		   ? 0
		   : -1;
}

static int name_ok(const char *s)
{
	size_t n = strlen(s);

	if (n == 0 || n > PTZD_NAME_MAX)
		return 0;
	for (; *s; s++)
		if (!(*s == '-' || *s == '_' || *s == '.' || (*s >= '0' && *s <= '9') ||
		      (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')))
			return 0;
	return 1;
}

/* One line (comment cut off) into out: 1 a preset, 0 blank, -1 with why. */
static int parse_line(char *line, struct ptzd_preset *out, char *why, size_t whylen)
{
	char *words[4], *save = NULL, *w;
	int n = 0;

	line[strcspn(line, "#")] = '\0';
	for (w = strtok_r(line, " \t\r", &save); w && n < 4; w = strtok_r(NULL, " \t\r", &save))
		words[n++] = w;
	if (n == 0)
		return 0;
	if (n != 3)
		return ptzd_refuse(why, whylen, "not \"NAME PAN TILT\"");
	if (!name_ok(words[0]))
		return ptzd_refuse(why, whylen,
				   "the name is not 1 to %d letters, digits, '-', '_' or '.'",
				   PTZD_NAME_MAX);
	if (angle(words[1], &out->pan) < 0 || angle(words[2], &out->tilt) < 0)
		return ptzd_refuse(why, whylen, "the angles are not numbers of degrees within +-%d",
				   PTZD_ANGLE_MAX);
	snprintf(out->name, sizeof(out->name), "%s", words[0]);
	return 1;
}

int ptzd_read_presets(const char *path, struct ptzd_preset *out, int max, char *why, size_t whylen)
{
	static char text[PRESETS_FILE_MAX + 2];
	struct ptzd_preset got[PTZD_MAX_PRESETS], one;
	char what[128];
	long len = read_whole(path, text, sizeof(text), why, whylen);
	char *line = text;
	int n = 0, lineno = 0, i;

	if (len < 0)
		return -1;
	if (max > PTZD_MAX_PRESETS)
		max = PTZD_MAX_PRESETS;
	while (line < text + len) {
		char *nl = memchr(line, '\n', (size_t)(text + len - line));
		size_t linelen = nl ? (size_t)(nl - line) : (size_t)(text + len - line);
		int r;

		lineno++;
		if (memchr(line, '\0', linelen))
			return ptzd_refuse(why, whylen, "%s:%d: a NUL byte", path, lineno);
		line[linelen] = '\0';
		r = parse_line(line, &one, what, sizeof(what));
		if (r < 0)
			return ptzd_refuse(why, whylen, "%s:%d: %s", path, lineno, what);
		if (r > 0) {
			if (n == max)
				return ptzd_refuse(why, whylen, "%s:%d: more than %d presets", path,
						   lineno, max);
			for (i = 0; i < n; i++)
				if (strcmp(got[i].name, one.name) == 0)
					return ptzd_refuse(why, whylen,
							   "%s:%d: \"%s\" again (line %d has it)",
							   path, lineno, one.name, got[i].line);
			one.line = lineno;
			got[n++] = one;
		}
		line += linelen + 1;
	}
	memcpy(out, got, (size_t)n * sizeof(got[0]));
	return n;
}
