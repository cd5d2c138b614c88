/*
 * Queues three jobs through their embedded links, rotates the queue once and checks that a walk
 * still finds all three.
 */
#include "demo.h"

#include <cambase/list.h>

#include <stddef.h>
#include <stdio.h>

struct job {
	const char *name;
	struct list_head link;
};

int demo_lists(void)
{
	struct job jobs[] = {{"capture", {0, 0}}, {"encode", {0, 0}}, {"upload", {0, 0}}};
	struct list_head queue, *pos;
	size_t i;
	int count = 0;

	INIT_LIST_HEAD(&queue);
	for (i = 0; i < sizeof(jobs) / sizeof(jobs[0]); i++)
		list_add_tail(&jobs[i].link, &queue);
	/* The first entry moves to the tail: encode, upload, capture. */
	list_rotate_left(&queue);
	printf("queue after one rotation:");
	list_for_each(pos, &queue)
	{
		printf(" %s", list_entry(pos, struct job, link)->name);
		count++;
	}
	printf("\n");
	return count == 3 ? 0 : 1;
}
