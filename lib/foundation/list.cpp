// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Kernel-style intrusive lists; every operation is exported as a plain function.
#include <cambase/list.h>

namespace
{

// Joins prev and next around a node that is being removed.
inline void join(list_head *prev, list_head *next)
{
	next->prev = prev;
	prev->next = next;
}

// Links entry between two adjacent nodes.
inline void link_between(list_head *entry, list_head *prev, list_head *next)
{
	next->prev = entry;
	entry->next = next;
	entry->prev = prev;
	prev->next = entry;
}

// Joins all members of a non-empty list between two adjacent nodes.
inline void splice_between(const list_head *list, list_head *prev, list_head *next)
{
	// The list head itself is not changed and still points at the moved members; the _init
	// variants reset it afterwards.
	list_head *first = list->next;
	list_head *last = list->prev;
	first->prev = prev;
	prev->next = first;
	last->next = next;
	next->prev = last;
}

list_head *const poison1 = static_cast<list_head *>(LIST_POISON1);
list_head *const poison2 = static_cast<list_head *>(LIST_POISON2);

} // namespace

extern "C" {

void INIT_LIST_HEAD(list_head *list)
{
	// An empty list is a head linked to itself, so linking and unlinking need no null checks.
	list->next = list;
	list->prev = list;
}

void list_add(list_head *new_entry, list_head *head)
{
	link_between(new_entry, head, head->next);
}

void list_add_tail(list_head *new_entry, list_head *head)
{
	link_between(new_entry, head->prev, head);
}

// The entry ends up with poisoned links, so a loop that deletes must read entry->next first.
void list_del(list_head *entry)
{
	join(entry->prev, entry->next);
	entry->next = poison1;
	entry->prev = poison2;
}

void list_del_init(list_head *entry)
{
	join(entry->prev, entry->next);
	INIT_LIST_HEAD(entry);
}

void list_replace(list_head *old_entry, list_head *new_entry)
{
	// The order also covers an old head that is empty: its self-link is redirected step by step
	// until new_entry points at itself both ways.
	new_entry->next = old_entry->next;
	new_entry->next->prev = new_entry;
	new_entry->prev = old_entry->prev;
	new_entry->prev->next = new_entry;
}

void list_replace_init(list_head *old_entry, list_head *new_entry)
{
	list_replace(old_entry, new_entry);
	INIT_LIST_HEAD(old_entry);
}

void list_move(list_head *entry, list_head *head)
{
	// No poisoning or reset is needed here, as list_add overwrites both links of the entry.
	join(entry->prev, entry->next);
	list_add(entry, head);
}

void list_move_tail(list_head *entry, list_head *head)
{
	join(entry->prev, entry->next);
	list_add_tail(entry, head);
}

int list_is_last(const list_head *entry, const list_head *head)
{
	return entry->next == head;
}

int list_empty(const list_head *head)
{
	return head->next == head;
}

int list_empty_careful(const list_head *head)
{
	const list_head *next = head->next;
	// Checking both directions keeps a node whose next is already reset, but whose prev is not,
	// from counting as empty.
	return next == head && next == head->prev;
}

void list_rotate_left(list_head *head)
{
	// Moves the first member to the end: a, b, c becomes b, c, a.
	if (!list_empty(head))
		list_move_tail(head->next, head);
}

int list_is_singular(const list_head *head)
{
	// An empty head also has equal links, hence the first test.
	return !list_empty(head) && head->next == head->prev;
}

// Moves the members from the first through entry into list, overwriting its old links: cutting a,
// b, c at b leaves a, b in list and c in head. Entry must be head or a member of it; only the
// one-member case checks this. An empty head leaves list untouched.
void list_cut_position(list_head *list, list_head *head, list_head *entry)
{
	if (list_empty(head))
		return;
	if (list_is_singular(head) && head->next != entry && head != entry)
		return;
	if (entry == head) {
		INIT_LIST_HEAD(list);
		return;
	}
	// When entry is the last member, rest is head itself and the writes below leave head empty.
	list_head *rest = entry->next;
	list->next = head->next;
	list->next->prev = list;
	list->prev = entry;
	entry->next = list;
	head->next = rest;
	rest->prev = head;
}

void list_splice(const list_head *list, list_head *head)
{
	if (!list_empty(list))
		splice_between(list, head, head->next);
}

void list_splice_tail(const list_head *list, list_head *head)
{
	if (!list_empty(list))
		splice_between(list, head->prev, head);
}

void list_splice_init(list_head *list, list_head *head)
{
	if (!list_empty(list)) {
		splice_between(list, head, head->next);
		INIT_LIST_HEAD(list);
	}
}

void list_splice_tail_init(list_head *list, list_head *head)
{
	if (!list_empty(list)) {
		splice_between(list, head->prev, head);
		INIT_LIST_HEAD(list);
	}
}

void INIT_HLIST_NODE(hlist_node *node)
{
	// A null pprev marks a node that is in no bucket. In a linked node it holds the address of the
	// pointer leading to it, either the bucket's first or the previous node's next, so unlinking
	// needs no bucket.
	node->next = nullptr;
	node->pprev = nullptr;
}

int hlist_unhashed(const hlist_node *node)
{
	return node->pprev == nullptr;
}

int hlist_empty(const hlist_head *bucket)
{
	return bucket->first == nullptr;
}

namespace
{
inline void hlist_unlink(hlist_node *node)
{
	hlist_node *next = node->next;
	hlist_node **pprev = node->pprev;
	*pprev = next;
	if (next)
		next->pprev = pprev;
}
} // namespace

void hlist_del(hlist_node *node)
{
	hlist_unlink(node);
	// With pprev poisoned rather than null, hlist_unhashed does not report this node as unhashed.
	node->next = static_cast<hlist_node *>(LIST_POISON1);
	node->pprev = static_cast<hlist_node **>(LIST_POISON2);
}

void hlist_del_init(hlist_node *node)
{
	// The test makes a repeated call do nothing.
	if (!hlist_unhashed(node)) {
		hlist_unlink(node);
		INIT_HLIST_NODE(node);
	}
}

void hlist_add_head(hlist_node *node, hlist_head *bucket)
{
	hlist_node *first = bucket->first;
	node->next = first;
	if (first)
		first->pprev = &node->next;
	bucket->first = node;
	node->pprev = &bucket->first;
}

void hlist_add_before(hlist_node *node, hlist_node *next)
{
	// Next must already be linked; if it is first in its bucket, this is the address of the
	// bucket's first pointer, which the last line redirects.
	node->pprev = next->pprev;
	node->next = next;
	next->pprev = &node->next;
	*node->pprev = node;
}

// Here the second argument is the new node, unlike in hlist_add_before.
void hlist_add_after(hlist_node *node, hlist_node *next)
{
	next->next = node->next;
	node->next = next;
	next->pprev = &node->next;
	if (next->next)
		next->next->pprev = &next->next;
}

void hlist_add_fake(hlist_node *node)
{
	// Pointing pprev at its own next makes the node look hashed, and hlist_del_init then works
	// without a bucket.
	node->pprev = &node->next;
}

void hlist_move_list(hlist_head *old_bucket, hlist_head *new_bucket)
{
	new_bucket->first = old_bucket->first;
	// Only the first node refers back to the bucket, so it alone needs a new pprev.
	if (new_bucket->first)
		new_bucket->first->pprev = &new_bucket->first;
	old_bucket->first = nullptr;
}

} // extern "C"
