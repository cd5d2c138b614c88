#include "coil_trace.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

static const char trace_path[] = "/sys/kernel/debug/steptrace/trace";
static const char state_path[] = "/sys/kernel/debug/steptrace/state";

void clear_trace()
{
	std::ofstream out(trace_path);
	out << "0\n";
	if (!out)
		throw std::runtime_error("cannot clear the trace");
}

std::vector<LevelChange> read_trace()
{
	std::ifstream in(trace_path);
	if (!in)
		throw std::runtime_error("cannot read the trace");
	std::vector<LevelChange> out;
	LevelChange c;
	while (in >> c.ns >> c.line >> c.level)
		out.push_back(c);
	return out;
}

std::vector<LineState> read_line_states()
{
	std::ifstream in(state_path);
	if (!in)
		throw std::runtime_error("cannot read the line states");
	std::vector<LineState> out;
	std::string row;
	while (std::getline(in, row)) {
		std::istringstream fields(row);
		LineState s;
		if (row.rfind("dropped ", 0) == 0) {
			if (std::stoul(row.substr(8)) != 0)
				throw std::runtime_error("the trace overflowed");
			continue;
		}
		if (fields >> s.line >> s.level >> s.label)
			out.push_back(s);
	}
	return out;
}

LineState line_state(unsigned line)
{
	for (const auto &s : read_line_states())
		if (s.line == line)
			return s;
	throw std::runtime_error("no such line on the test chip");
}

std::vector<CoilWrite> coil_writes(const std::vector<LevelChange> &changes, unsigned first_line,
				   unsigned initial_pattern, uint64_t gap_ns)
{
	std::vector<CoilWrite> out;
	unsigned pattern = initial_pattern;
	uint64_t last = 0;
	for (const auto &c : changes) {
		if (c.line < first_line || c.line >= first_line + 4)
			continue;
		unsigned bit = 1u << (c.line - first_line);
		pattern = c.level ? pattern | bit : pattern & ~bit;
		if (!out.empty() && c.ns - last < gap_ns)
			out.back().pattern = pattern;
		else
			out.push_back({c.ns, pattern});
		last = c.ns;
	}
	return out;
}

// Rows of the half-step sequence, lines A..D.
static const int phase_rows[8][4] = {
	{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0},
	{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 1}, {1, 0, 0, 1},
};

unsigned phase_pattern(int k)
{
	unsigned p = 0;
	for (int line = 0; line < 4; line++)
		p |= unsigned(phase_rows[((k % 8) + 8) % 8][line]) << line;
	return p;
}

int phase_of(unsigned pattern)
{
	for (int k = 0; k < 8; k++)
		if (phase_pattern(k) == pattern)
			return k;
	return -1;
}

double median(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
