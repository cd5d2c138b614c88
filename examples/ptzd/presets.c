/* The preset file: a name and two angles in degrees a line. */
#include "ptzd.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

int ptzd_read_presets(const char *path, struct ptzd_preset *out, int max, char *why, size_t whylen)
{
	char line[256], name[32], extra[2];
	int n = 0, lineno = 0;
	FILE *f = fopen(path, "r");

	if (!f) {
		snprintf(why, whylen, "%s: %s", path, strerror(errno));
		return -1;
	}
	while (fgets(line, sizeof(line), f)) {
		double pan, tilt;
		int fields;

		lineno++;
		line[strcspn(line, "#\n")] = '\0';
		if (line[strspn(line, " \t\r")] == '\0')
			continue;
		fields = sscanf(line, "%31s %lf %lf %1s", name, &pan, &tilt, extra);
		if (fields != 3 || n == max) {
			snprintf(why, whylen, "%s:%d: %s", path, lineno,
				 n == max ? "too many presets" : "not \"NAME PAN TILT\"");
			fclose(f);
			return -1;
		}
		snprintf(out[n].name, sizeof(out[n].name), "%s", name);
		out[n].pan = pan;
		out[n].tilt = tilt;
		n++;
	}
	fclose(f);
	return n;
}
