/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// One benchmark run: resolve every name with at most `in_flight` lookups outstanding.
#pragma once

#include <string>
#include <vector>

struct run_result {
	double wall_ms = 0;
	std::vector<double> latency_ms; // one per answered lookup
	int failures = 0;
};

// supplied: how many of 192.0.2.1-3 the supplier hands out (the two built-in resolvers are
// always added); 0 supplies the two built-in ones themselves, so each name costs two queries.
run_result run_ours(const std::vector<std::string> &names, int in_flight, int supplied);
run_result run_cares(const std::vector<std::string> &names, int in_flight);
// Two channels of one server each (the two built-in resolvers' addresses), each name asked on
// both; its first answer counts, as with our resolver.
run_result run_cares_pair(const std::vector<std::string> &names, int in_flight);

// The loop's wake-up socket is bound to a path that outlives the process: removed at the end.
void remove_wakeup_path();
