// One benchmark run: resolve every name with at most `in_flight` lookups outstanding.
#pragma once

#include <string>
#include <vector>

struct run_result {
	double wall_ms = 0;
	std::vector<double> latency_ms; // one per answered lookup
	int failures = 0;
};

// supplied: how many servers the supplier hands out (the two built-in ones are always added).
run_result run_ours(const std::vector<std::string> &names, int in_flight, int supplied);
run_result run_cares(const std::vector<std::string> &names, int in_flight);
