// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "sim_actions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace panstep_tool
{
namespace
{

// Turns words from a command line or a scenario into Action records. group_actions joins words
// into one text per action, and parse_action takes each text apart: first the axis prefix, then
// the time, and what is left goes to pctl_parse as an argument vector. That order matters, because
// the command parser has to see the bare command name. Errors travel as strings, where an empty
// one means success.
const struct {
	const char *prefix;
	int axis;
} axis_prefixes[] = {{"x:", 0}, {"pan:", 0}, {"y:", 1}, {"tilt:", 1}};

// Strips an axis prefix from word; -1 when there is none.
int take_axis(std::string &word)
{
	for (const auto &p : axis_prefixes) {
		std::string pre = p.prefix;
		// rfind with position 0 matches only at the very start, so a prefix further along the word
		// is left alone.
		if (word.rfind(pre, 0) == 0) {
			word.erase(0, pre.size());
			return p.axis;
		}
	}
	return -1;
}

// Works on a copy, so the caller's word keeps its prefix and time: "x:stop@5ms" is looked up as
// "stop". The time itself is not checked until parse_action.
bool starts_action(std::string word)
{
	take_axis(word);
	return pctl_is_command(word.substr(0, word.find('@')).c_str());
}

} // namespace

std::vector<std::string> split_words(const std::string &text)
{
	std::istringstream in(text);
	std::vector<std::string> words;
	std::string w;
	while (in >> w)
		words.push_back(w);
	return words;
}

bool parse_duration(const std::string &text, uint64_t *ns)
{
	static const struct {
		const char *unit;
		double scale;
	} units[] = {{"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
	const char *s = text.c_str();
	char *end;
	// strtod alone would also take leading spaces, a sign, "inf" or "nan"; demanding a digit first
	// refuses "-5ms" and an empty text.
	if (!*s || !(std::isdigit(static_cast<unsigned char>(*s))))
		return false;
	double v = std::strtod(s, &end);
	for (const auto &u : units) {
		// Whatever strtod left must be exactly one unit, so "5" and "5msx" both fail.
		if (std::string(end) != u.unit)
			continue;
		double t = v * u.scale;
		// Checked before llround, whose result is unspecified out of range. "1e9s" becomes 1e18 ns
		// and is refused.
		if (!std::isfinite(t) || t > 1e13) // bounded: about three hours
			return false;
		*ns = static_cast<uint64_t>(std::llround(t));
		return true;
	}
	return false;
}

std::string parse_action(const std::string &text, Action *out)
{
	std::vector<std::string> words = split_words(text);
	if (words.empty())
		return "empty action";
	*out = Action{};
	out->axis = take_axis(words[0]);
	size_t colon = words[0].find(':');
	// Only a colon before the '@' can end an axis name. Without an '@', find gives npos, the
	// largest value, so the comparison holds for a colon anywhere.
	if (out->axis < 0 && colon != std::string::npos && colon < words[0].find('@'))
		return "unknown axis '" + words[0].substr(0, colon) + "' in '" + text +
		       "': x, y, pan or tilt";
	// Built before the time is cut off, so the text keeps "@120ms" but not the axis; runs of white
	// space become single spaces.
	for (const std::string &w : words)
		out->text += (out->text.empty() ? "" : " ") + w;
	size_t at = words[0].find('@');
	if (at != std::string::npos) {
		std::string t = words[0].substr(at + 1);
		words[0].erase(at);
		out->timed = true;
		out->relative = !t.empty() && t[0] == '+';
		if (!parse_duration(out->relative ? t.substr(1) : t, &out->at_ns))
			return "invalid time '@" + t + "' in '" + text +
			       "': a number with ns, us, ms or s";
	}
	// The pointers lead into the strings of words, which must not be changed or resized until
	// pctl_parse has returned.
	std::vector<char *> argv;
	for (auto &w : words)
		argv.push_back(w.data());
	pctl_args args;
	char err[160];
	if (pctl_parse(static_cast<int>(argv.size()), argv.data(), 0, &args, err, sizeof(err)) < 0)
		return std::string(err) + " in '" + text + "'";
	if (args.help || args.version)
		return "--help and --version are no actions ('" + text + "')";
	out->request = args.request;
	out->json = args.json != 0;
	return "";
}

std::string group_actions(const std::vector<std::string> &words, std::vector<Action> *out)
{
	std::vector<std::string> texts;
	for (const std::string &word : words) {
		for (const std::string &w : split_words(word)) {
			// The first word opens a text even when it is no command, so a stray "300" reaches
			// parse_action and is refused by name.
			if (texts.empty() || starts_action(w))
				texts.push_back(w);
			else
				texts.back() += " " + w;
		}
	}
	// Stops at the first refusal; the actions parsed before it stay in out.
	for (const std::string &t : texts) {
		Action a;
		std::string err = parse_action(t, &a);
		if (!err.empty())
			return err;
		out->push_back(a);
	}
	return "";
}

} // namespace panstep_tool
