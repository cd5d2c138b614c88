/* cambase-demo: runs each section in turn, or the ones named on the command line. */
#include "demo.h"

#include <stdio.h>
#include <string.h>

/* Sections run in this table's order, whatever the order of the names on the command line. */
static const struct {
	const char *name;
	demo_fn run;
} sections[] = {
	{"lists", demo_lists},
	{"schedule", demo_schedule},
	{"net", demo_net},
	{"inet", demo_inet},
	{"media", demo_media},
	{"charset", demo_charset},
	{"dns", demo_dns},
};

int main(int argc, char **argv)
{
	int failures = 0;
	size_t i;
	for (i = 0; i < sizeof(sections) / sizeof(sections[0]); i++) {
		/* Without arguments every section is wanted; otherwise one matching name is enough, and
		   naming a section twice still runs it once. */
		int wanted = argc < 2;
		int a;
		for (a = 1; a < argc; a++)
			wanted |= strcmp(argv[a], sections[i].name) == 0;
		if (!wanted)
			continue;
		printf("== %s ==\n", sections[i].name);
		if (sections[i].run() != 0) {
			printf("-- %s: FAILED\n", sections[i].name);
			failures++;
		}
	}
	printf("demo finished, %d section(s) failed\n", failures);
	return failures ? 1 : 0;
}
