/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* The real axis nodes as panstepctl's backend: ioctl, the events by poll and read, and the
 * configuration from the module's parameters. */
#ifndef PANSTEPCTL_NODE_EVENTS_H
#define PANSTEPCTL_NODE_EVENTS_H

#include "run.h"

/* One opened node: its descriptor and the CONFIG_X_MOTOR_ / CONFIG_Y_MOTOR_ prefix. */
struct pctl_node {
	int fd;
	const char *params; /* parameter prefix, null when the node is not x-motor or y-motor */
};

/* Backend of one node. */
void pctl_node_backend(struct pctl_node *node, struct pctl_backend *b);
/* Events of the nodes: nodes[0..count-1]. */
void pctl_node_events(struct pctl_node *nodes, int count, struct pctl_events *ev);

#endif
