/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Intrusive lists: a circular doubly linked list with a sentinel head (list_head) and a
 * hash-bucket list (hlist_head / hlist_node). The link lives inside the caller's record; no
 * operation allocates or locks. Unlinked entries are poisoned so stale use stands out.
 */
#ifndef CAMBASE_LIST_H
#define CAMBASE_LIST_H

#include <cambase/export.h>

#include <stddef.h>

/* Connects caller records through links embedded in them, so one record can sit on several lists
   by holding several links. The operations and walking macros see only links; list_entry turns a
   link back into its record by subtracting the member's offset, so a link at 0x1010 with offset 16
   gives the record at 0x1000. A list_head must be initialised before it is walked, because a walk
   ends only on coming back to the head, not on null. Callers serialise access themselves. */
CAMBASE_BEGIN_DECLS

struct list_head {
	/* An empty list's head points to itself, which makes list_for_each stop before its first pass. */
	struct list_head *next;
	struct list_head *prev;
};

struct hlist_head {
	struct hlist_node *first;
};

struct hlist_node {
	struct hlist_node *next;
	/* Address of the pointer that leads here, either the bucket's first or the preceding node's
	   next, so unlinking needs no bucket argument. */
	struct hlist_node **pprev;
};

/* What list_del / hlist_del leave in an unlinked entry. */
#define LIST_POISON1 ((void *)0x00100100)
#define LIST_POISON2 ((void *)0x00200200)

CAMBASE_API void INIT_LIST_HEAD(struct list_head *list);
CAMBASE_API void list_add(struct list_head *new_entry, struct list_head *head);
CAMBASE_API void list_add_tail(struct list_head *new_entry, struct list_head *head);
/* The entry's links are poisoned afterwards, so it must be added again before it is walked or
   deleted. */
CAMBASE_API void list_del(struct list_head *entry);
CAMBASE_API void list_del_init(struct list_head *entry);
CAMBASE_API void list_replace(struct list_head *old_entry, struct list_head *new_entry);
CAMBASE_API void list_replace_init(struct list_head *old_entry, struct list_head *new_entry);
CAMBASE_API void list_move(struct list_head *entry, struct list_head *head);
CAMBASE_API void list_move_tail(struct list_head *entry, struct list_head *head);
CAMBASE_API int list_is_last(const struct list_head *entry, const struct list_head *head);
CAMBASE_API int list_empty(const struct list_head *head);
CAMBASE_API int list_empty_careful(const struct list_head *head);
CAMBASE_API void list_rotate_left(struct list_head *head);
CAMBASE_API int list_is_singular(const struct list_head *head);
CAMBASE_API void list_cut_position(struct list_head *list, struct list_head *head,
				   struct list_head *entry);
CAMBASE_API void list_splice(const struct list_head *list, struct list_head *head);
CAMBASE_API void list_splice_tail(const struct list_head *list, struct list_head *head);
CAMBASE_API void list_splice_init(struct list_head *list, struct list_head *head);
CAMBASE_API void list_splice_tail_init(struct list_head *list, struct list_head *head);

CAMBASE_API void INIT_HLIST_NODE(struct hlist_node *node);
CAMBASE_API int hlist_unhashed(const struct hlist_node *node);
CAMBASE_API int hlist_empty(const struct hlist_head *bucket);
CAMBASE_API void hlist_del(struct hlist_node *node);
CAMBASE_API void hlist_del_init(struct hlist_node *node);
CAMBASE_API void hlist_add_head(struct hlist_node *node, struct hlist_head *bucket);
CAMBASE_API void hlist_add_before(struct hlist_node *node, struct hlist_node *next);
CAMBASE_API void hlist_add_after(struct hlist_node *node, struct hlist_node *next);
CAMBASE_API void hlist_add_fake(struct hlist_node *node);
CAMBASE_API void hlist_move_list(struct hlist_head *old_bucket, struct hlist_head *new_bucket);

/* Iteration helpers (macros, nothing exported). */
#define list_entry(ptr, type, member) ((type *)(void *)((char *)(ptr)-offsetof(type, member)))
/* The step reads pos->next after the body, so the body must not unlink or free pos. */
#define list_for_each(pos, head) for ((pos) = (head)->next; (pos) != (head); (pos) = (pos)->next)
/* n is fetched before the body, so pos may be unlinked or freed there, but the entry n points to
   may not. With A then B, freeing A during its pass is fine; freeing B then leaves n dangling.
   After a full walk pos is the head, which has no record for list_entry. */
#define list_for_each_safe(pos, n, head)                                                           \
	for ((pos) = (head)->next, (n) = (pos)->next; (pos) != (head);                             \
	     (pos) = (n), (n) = (pos)->next)

CAMBASE_END_DECLS

#endif
