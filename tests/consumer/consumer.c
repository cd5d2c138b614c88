// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/* A daemon-sized consumer: includes every installed header (generated all_headers.h) under
 * -std=c99 -pedantic and calls into the library. */
#include "all_headers.h"

#include <stdio.h>

int main(void)
{
	struct list_head head;
	INIT_LIST_HEAD(&head);
	if (!list_empty(&head))
		return 1;
	puts("consumer ok");
	return 0;
}
