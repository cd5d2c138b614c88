/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Runs one library operation under faults, each attempt in a child process of its own: with
// the n-th allocation failing (n = 1, 2, ... until the operation no longer reaches the n-th),
// or with the descriptor limit at the number already open plus 0, 1 and 2. Each attempt must
// end in the operation's documented success or failure, leave no block and no descriptor
// behind, and leave the library usable: the same operation without a fault succeeds.
#ifndef CAMBASE_TESTING_FAULTS_FAULT_RUN_H
#define CAMBASE_TESTING_FAULTS_FAULT_RUN_H

#include <functional>
#include <string>
#include <vector>

namespace cambase::test
{

enum class verdict { succeeded, refused, wrong };

struct op_result {
	verdict v;
	std::string detail; // what was wrong, or the failure seen
};

inline op_result succeeded()
{
	return {verdict::succeeded, ""};
}
inline op_result refused(const std::string &how)
{
	return {verdict::refused, how};
}
inline op_result wrong(const std::string &what)
{
	return {verdict::wrong, what};
}

// The library's usual convention: 0 on success, -1 on a refusal.
inline op_result zero_or_refused(int rc)
{
	if (rc == 0)
		return succeeded();
	return rc == -1 ? refused("-1") : wrong("result " + std::to_string(rc));
}

struct fault_case {
	std::string operation;
	// In the child, before anything is counted (namespaces, the loop thread, fixtures).
	std::function<void()> setup = [] {};
	// The operation under test, with its documented results sorted into succeeded and
	// refused; anything else is wrong.
	std::function<op_result()> run;
	// Undoes what a run left (after any result; the faults are off by then).
	std::function<void()> cleanup = [] {};
	// After the attempt: other users of the library are still served (e.g. a loop timer).
	std::function<bool()> still_serves = [] { return true; };
	// An operation that works once per process (inet_init) is not run before the attempt.
	bool once_per_process = false;
	// What a successful run of such an operation keeps for the rest of the process.
	long blocks_kept = 0;
	int descriptors_kept = 0;
};

struct fault_row {
	std::string operation;
	int attempts = 0;
	int points = 0; // allocation faults reached
	int succeeded = 0;
	int refused = 0;
	std::vector<std::string> results; // descriptor runs: one per margin
	std::vector<std::string> faults;  // attempts that went wrong, with what happened
};

fault_row run_alloc_faults(const fault_case &c);
fault_row run_fd_limits(const fault_case &c);

void print_alloc_table(const std::vector<fault_row> &rows);
void print_fd_table(const std::vector<fault_row> &rows);

} // namespace cambase::test

#endif
