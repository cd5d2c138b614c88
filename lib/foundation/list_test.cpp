// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include <cambase/list.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct item {
	int value;
	list_head link;
};

// Walks the list both ways, checking every back link, and returns the values in order.
std::vector<int> values(list_head *head)
{
	std::vector<int> out;
	list_head *pos;
	// The loop covers the members only, so on an empty list it checks nothing; the two checks
	// after it cover the head's own links, which must then point back to the head.
	list_for_each(pos, head)
	{
		EXPECT_EQ(pos->next->prev, pos);
		// Recovers the item from the address of its embedded link, so every node on a walked list
		// must sit inside an item.
		out.push_back(list_entry(pos, item, link)->value);
	}
	EXPECT_EQ(head->next->prev, head);
	EXPECT_EQ(head->prev->next, head);
	return out;
}

class ListTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Both heads must be self-linked before anything is added. The links in items stay unset
		// until a node is added, and items[i] holds i + 1, so expected lists read as index plus
		// one.
		INIT_LIST_HEAD(&head);
		INIT_LIST_HEAD(&other);
		for (int i = 0; i < 4; i++)
			items[i].value = i + 1;
	}
	// Appends the first n items in order; n may be at most 4, and none of them may still be on a
	// list in use.
	void fill(int n)
	{
		for (int i = 0; i < n; i++)
			list_add_tail(&items[i].link, &head);
	}
	list_head head, other;
	item items[4];
};

using V = std::vector<int>;

TEST_F(ListTest, AddFrontAndBack)
{
	list_add(&items[0].link, &head);
	list_add(&items[1].link, &head);
	list_add_tail(&items[2].link, &head);
	// 1 goes in, 2 goes in front of it, 3 goes to the end: 2, 1, 3.
	EXPECT_EQ(values(&head), (V{2, 1, 3}));
	EXPECT_TRUE(list_is_last(&items[2].link, &head));
	EXPECT_FALSE(list_is_last(&items[1].link, &head));
}

TEST_F(ListTest, DeletePoisonsAndDeleteInitSelfLinks)
{
	fill(3);
	list_del(&items[1].link);
	EXPECT_EQ(values(&head), (V{1, 3}));
	EXPECT_EQ(items[1].link.next, LIST_POISON1);
	EXPECT_EQ(items[1].link.prev, LIST_POISON2);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(LIST_POISON1), 0x00100100u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(LIST_POISON2), 0x00200200u);

	list_del_init(&items[0].link);
	EXPECT_EQ(values(&head), (V{3}));
	// A self-linked node looks like an empty head, which is how a node removed this way can be
	// tested for membership.
	EXPECT_TRUE(list_empty(&items[0].link));
}

TEST_F(ListTest, ReplaceKeepsOldLinksUnlessInit)
{
	fill(3);
	item n{9, {}};
	list_replace(&items[1].link, &n.link);
	EXPECT_EQ(values(&head), (V{1, 9, 3}));
	// The replaced node still points at its former neighbours, although they now point at n.
	EXPECT_EQ(items[1].link.next, &items[2].link);
	EXPECT_EQ(items[1].link.prev, &items[0].link);

	item m{8, {}};
	list_replace_init(&n.link, &m.link);
	EXPECT_EQ(values(&head), (V{1, 8, 3}));
	EXPECT_TRUE(list_empty(&n.link));
}

TEST_F(ListTest, MoveOnlyMemberLeavesSourceEmpty)
{
	fill(1);
	list_move(&items[0].link, &other);
	EXPECT_TRUE(list_empty(&head));
	EXPECT_EQ(values(&other), (V{1}));
	list_add_tail(&items[1].link, &head);
	list_move_tail(&items[1].link, &other);
	EXPECT_TRUE(list_empty(&head));
	EXPECT_EQ(values(&other), (V{1, 2}));
}

TEST_F(ListTest, Predicates)
{
	EXPECT_TRUE(list_empty(&head));
	EXPECT_TRUE(list_empty_careful(&head));
	EXPECT_FALSE(list_is_singular(&head));
	fill(1);
	EXPECT_TRUE(list_is_singular(&head));
	list_add_tail(&items[1].link, &head);
	EXPECT_FALSE(list_is_singular(&head));
	EXPECT_FALSE(list_empty(&head));

	// A head whose next is itself but whose prev is not is caught only by the careful form.
	list_head half;
	half.next = &half;
	half.prev = &head;
	EXPECT_TRUE(list_empty(&half));
	EXPECT_FALSE(list_empty_careful(&half));
}

TEST_F(ListTest, RotateLeft)
{
	list_rotate_left(&head);
	EXPECT_TRUE(list_empty(&head));
	fill(1);
	list_rotate_left(&head);
	EXPECT_EQ(values(&head), (V{1}));
	list_add_tail(&items[1].link, &head);
	list_add_tail(&items[2].link, &head);
	// The first member goes to the end: 1, 2, 3 becomes 2, 3, 1. The empty and one-member lists
	// above come out unchanged.
	list_rotate_left(&head);
	EXPECT_EQ(values(&head), (V{2, 3, 1}));
}

TEST_F(ListTest, CutPosition)
{
	fill(4);
	// The cut takes everything from the front up to and including the entry: 1, 2 leave and 3, 4
	// stay.
	list_cut_position(&other, &head, &items[1].link);
	EXPECT_EQ(values(&other), (V{1, 2}));
	EXPECT_EQ(values(&head), (V{3, 4}));

	// entry == head empties the target and leaves head whole.
	list_head target;
	list_cut_position(&target, &head, &head);
	EXPECT_TRUE(list_empty(&target));
	EXPECT_EQ(values(&head), (V{3, 4}));

	// entry == last member moves everything.
	list_cut_position(&target, &head, &items[3].link);
	EXPECT_TRUE(list_empty(&head));
	EXPECT_EQ(values(&target), (V{3, 4}));
}

TEST_F(ListTest, CutPositionNoOps)
{
	// Marker pointers that must not be followed: finding next unchanged shows that the call left
	// the target alone.
	list_head target = {reinterpret_cast<list_head *>(0x1), reinterpret_cast<list_head *>(0x2)};
	list_cut_position(&target, &head, &items[0].link); // empty source
	EXPECT_EQ(target.next, reinterpret_cast<list_head *>(0x1));
	fill(1);
	list_cut_position(&target, &head, &items[3].link); // singular, entry not in it
	EXPECT_EQ(target.next, reinterpret_cast<list_head *>(0x1));
	EXPECT_EQ(values(&head), (V{1}));
	list_cut_position(&target, &head, &items[0].link);
	EXPECT_EQ(values(&target), (V{1}));
	EXPECT_TRUE(list_empty(&head));
}

TEST_F(ListTest, SpliceFamily)
{
	fill(2);
	list_add_tail(&items[2].link, &other);
	list_add_tail(&items[3].link, &other);

	list_head a, b;
	INIT_LIST_HEAD(&a);
	INIT_LIST_HEAD(&b);
	list_splice_init(&a, &head); // empty source: nothing changes
	EXPECT_EQ(values(&head), (V{1, 2}));
	EXPECT_TRUE(list_empty(&a));

	list_splice(&other, &head);
	EXPECT_EQ(values(&head), (V{3, 4, 1, 2}));
	EXPECT_EQ(other.next, &items[2].link); // source head not reset

	INIT_LIST_HEAD(&head);
	INIT_LIST_HEAD(&other);
	fill(2);
	list_add_tail(&items[2].link, &other);
	list_add_tail(&items[3].link, &other);
	list_splice_tail_init(&other, &head);
	EXPECT_EQ(values(&head), (V{1, 2, 3, 4}));
	EXPECT_TRUE(list_empty(&other));

	list_cut_position(&other, &head, &items[1].link);
	list_splice_tail(&other, &head);
	EXPECT_EQ(values(&head), (V{3, 4, 1, 2}));
	list_splice_tail_init(&b, &head);
	EXPECT_EQ(values(&head), (V{3, 4, 1, 2}));

	// A non-empty source goes to the front and is left empty and usable.
	list_cut_position(&other, &head, &items[3].link);
	EXPECT_EQ(values(&head), (V{1, 2}));
	list_splice_init(&other, &head);
	EXPECT_EQ(values(&head), (V{3, 4, 1, 2}));
	EXPECT_TRUE(list_empty(&other));
	EXPECT_EQ(other.prev, &other);
	list_del(&items[0].link);
	list_add(&items[0].link, &other);
	EXPECT_EQ(values(&other), (V{1}));
	EXPECT_EQ(values(&head), (V{3, 4, 2}));
}

struct hitem {
	int value;
	hlist_node node;
};

// Values of a bucket, checking that every pprev points at the pointer that points to its node.
std::vector<int> hvalues(hlist_head *bucket)
{
	std::vector<int> out;
	// Starts at the bucket's own first pointer and then moves to each node's next field, the
	// pointer that leads to the following node.
	hlist_node **expected = &bucket->first;
	for (hlist_node *n = bucket->first; n; n = n->next) {
		EXPECT_EQ(n->pprev, expected);
		expected = &n->next;
		out.push_back(
		    reinterpret_cast<hitem *>(reinterpret_cast<char *>(n) - offsetof(hitem, node))
			->value);
	}
	return out;
}

TEST(HlistTest, AddHeadBeforeAfter)
{
	hlist_head bucket{nullptr};
	hitem it[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
	for (auto &i : it)
		INIT_HLIST_NODE(&i.node);
	EXPECT_TRUE(hlist_empty(&bucket));
	EXPECT_TRUE(hlist_unhashed(&it[0].node));

	hlist_add_head(&it[1].node, &bucket);
	hlist_add_before(&it[0].node, &it[1].node); // at the front
	hlist_add_after(&it[1].node, &it[3].node);  // at the end
	// The chain grows as 2, then 1 2, then 1 2 4, and finally 1 2 3 4, so front, end and middle
	// insertion each have to set the back pointers.
	hlist_add_after(&it[1].node, &it[2].node);  // in the middle
	EXPECT_EQ(hvalues(&bucket), (V{1, 2, 3, 4}));
	EXPECT_FALSE(hlist_unhashed(&it[0].node));

	hlist_del(&it[0].node);
	EXPECT_EQ(it[0].node.next, LIST_POISON1);
	EXPECT_EQ(reinterpret_cast<void *>(it[0].node.pprev), LIST_POISON2);
	EXPECT_EQ(hvalues(&bucket), (V{2, 3, 4}));
	hlist_del_init(&it[3].node);
	EXPECT_TRUE(hlist_unhashed(&it[3].node));
	EXPECT_EQ(hvalues(&bucket), (V{2, 3}));
}

TEST(HlistTest, DelInitOnUnhashedAndFakeNodes)
{
	hlist_head bucket{nullptr};
	hitem a{1, {}}, fake{2, {}};
	INIT_HLIST_NODE(&a.node);
	hlist_add_head(&a.node, &bucket);
	hlist_node unhashed;
	INIT_HLIST_NODE(&unhashed);
	hlist_del_init(&unhashed);
	EXPECT_TRUE(hlist_unhashed(&unhashed));

	INIT_HLIST_NODE(&fake.node);
	// The node then counts as hashed without being in a bucket, and deleting it must work without
	// disturbing the real one.
	hlist_add_fake(&fake.node);
	EXPECT_FALSE(hlist_unhashed(&fake.node));
	hlist_del_init(&fake.node);
	EXPECT_TRUE(hlist_unhashed(&fake.node));
	EXPECT_EQ(hvalues(&bucket), (V{1}));
}

TEST(HlistTest, MoveList)
{
	hlist_head from{nullptr}, to{nullptr};
	hlist_move_list(&from, &to);
	EXPECT_TRUE(hlist_empty(&from));
	EXPECT_TRUE(hlist_empty(&to));

	hitem a{1, {}}, b{2, {}};
	// Adding at the head reverses the order of the calls, so b goes in first to give 1, 2.
	hlist_add_head(&b.node, &from);
	hlist_add_head(&a.node, &from);
	hlist_move_list(&from, &to);
	EXPECT_TRUE(hlist_empty(&from));
	// The walk also proves that the first node's back pointer was redirected from the old bucket
	// to the new one.
	EXPECT_EQ(hvalues(&to), (V{1, 2}));
}

} // namespace
