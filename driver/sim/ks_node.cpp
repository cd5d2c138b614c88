// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// Simulated device tree (the kernel binding's ks_node.c) and the platform driver's probe and
// remove (its module.c): a node is a ksim::DtNode; the lines a probe takes are held on the
// simulated lines until remove, or let go when the probe fails, as devm does.
#include <algorithm>
#include <memory>

#include "sim_world.h"

extern "C" {
#include "core/kservices.h"
#include "core/motor_module.h"
}

using namespace ksim;
using namespace ksim::detail;

namespace
{

// The probed tree; the driver keeps pointers into it (the model's string) while bound.
std::unique_ptr<DtNode> probed_tree;

const DtNode *as_node(struct ks_node *n)
{
	return reinterpret_cast<const DtNode *>(n);
}

void drop_node_lines()
{
	World &W = w();
	for (const GpioSpec &s : W.node_lines)
		W.lines[s.line].requested = false;
	W.node_lines.clear();
}

} // namespace

extern "C" {

struct ks_node *ks_node_child(struct ks_node *node, const char *name)
{
	for (const DtNode &c : as_node(node)->children)
		if (c.name == name) {
			w().node_refs++;
			return reinterpret_cast<struct ks_node *>(const_cast<DtNode *>(&c));
		}
	return nullptr;
}

void ks_node_put(struct ks_node *node)
{
	if (node) {
		check_released(w().node_refs > 0, "fwnode_handle_put of a node not taken");
		w().node_refs--;
	}
}

int ks_node_read_u32(struct ks_node *node, const char *prop, ks_u32 *val)
{
	const DtNode *n = as_node(node);
	auto it = n->cells.find(prop);
	if (it == n->cells.end())
		return n->strings.count(prop) ? -KS_EINVAL : 0;
	if (it->second.size() != 1)
		return -KS_EINVAL;
	*val = it->second[0];
	return 1;
}

int ks_node_read_string(struct ks_node *node, const char *prop, const char **val)
{
	const DtNode *n = as_node(node);
	auto it = n->strings.find(prop);
	if (it == n->strings.end())
		return n->cells.count(prop) ? -KS_EINVAL : 0;
	*val = it->second.c_str();
	return 1;
}

int ks_node_get_lines(struct ks_node *node, const char *con_id, const char *label,
		      unsigned int *lines, int n, int level)
{
	World &W = w();
	const DtNode *nd = as_node(node);
	auto it = nd->gpios.find(std::string(con_id) + "-gpios");
	if (it == nd->gpios.end())
		return -KS_ENOENT;
	if (it->second.size() != static_cast<size_t>(n))
		return -KS_EINVAL;
	if (fault(Op::gpio_request)) {
		int err = W.faults[static_cast<size_t>(Op::gpio_request)].err;
		return err ? err : -KS_EBUSY;
	}
	for (const GpioSpec &s : it->second)
		if (W.lines[s.line].requested)
			return -KS_EBUSY;
	for (int i = 0; i < n; i++) {
		const GpioSpec &s = it->second[static_cast<size_t>(i)];
		Line &l = W.lines[s.line];
		l.requested = true;
		l.label = label;
		// an output at the logical level asked for: inverted on an active-low line
		l.level = (level ? 1 : 0) ^ (s.active_low ? 1 : 0);
		W.writes.push_back({W.now, s.line, l.level, true, true});
		lines[i] = KS_GPIO_NODE_LINE + static_cast<unsigned>(W.node_lines.size());
		W.node_lines.push_back(s);
		W.node_lines_given = std::max(W.node_lines_given, W.node_lines.size());
	}
	return 0;
}

} // extern "C"

namespace ksim
{

int probe(const DtNode &node)
{
	// a bound driver's tree stays; a second probe reads its own copy
	auto tree = std::make_unique<DtNode>(node);
	bool bound = motor_module_active();
	size_t held = w().node_lines.size();
	int r = motor_module_init_node(reinterpret_cast<struct ks_node *>(tree.get()));
	if (r == 0) {
		probed_tree = std::move(tree);
		return 0;
	}
	if (!bound)
		drop_node_lines();
	else
		w().node_lines.resize(held);
	return r;
}

void remove()
{
	motor_module_exit();
	drop_node_lines();
}

int node_refs()
{
	return w().node_refs;
}

} // namespace ksim
