// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "sim_args.h"

#include "module_params.h"
#include "scenario_file.h"

namespace panstep_tool
{
namespace
{

// Sorts the arguments in one pass into options, module parameters and action words. Action words
// collect in a list that flush_words turns into actions, both when a scenario file is named and at
// the end, so actions from both sources keep the order of the command line. The first error ends
// the parse and is returned as text. The tour is chosen only when no actions came from anywhere
// and no file was named.
bool is_option(const std::string &a)
{
	// A dash before a digit is a negative number such as "-20", and a lone "-" is no option
	// either.
	return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9');
}

// The value of an option given as "--name=VALUE" or as the next argument.
bool option_value(const std::vector<std::string> &args, size_t *i, const std::string &eq_form,
		  std::string *value)
{
	const std::string &a = args[*i];
	// "--output=" counts as given with an empty value; the caller decides whether that is
	// acceptable.
	if (!eq_form.empty() && a.rfind(eq_form, 0) == 0) {
		*value = a.substr(eq_form.size());
		return true;
	}
	// The next argument is taken whatever it looks like, and the index moves past it so that the
	// main loop does not read it again.
	if (*i + 1 >= args.size())
		return false;
	*value = args[++*i];
	return true;
}

// Command-line words of actions up to here, grouped and added to out.
std::string flush_words(std::vector<std::string> *words, SimArgs *out)
{
	std::vector<Action> actions;
	std::string err = group_actions(*words, &actions);
	words->clear();
	// On an error the actions before the refused one are still added; parse_args then returns the
	// error.
	out->actions.insert(out->actions.end(), actions.begin(), actions.end());
	return err;
}

} // namespace

std::string parse_args(const std::vector<std::string> &args, SimArgs *out)
{
	std::vector<std::string> words;
	std::vector<std::string> files;
	for (size_t i = 0; i < args.size(); i++) {
		const std::string &a = args[i];
		std::string value;
		if (a == "-h" || a == "--help") {
			// Returns at once: later arguments are not looked at and pending action words are not
			// parsed.
			out->help = true;
			return "";
		} else if (a == "-o" || a == "--output" || a.rfind("--output=", 0) == 0) {
			if (!option_value(args, &i, "--output=", &value))
				return "option '" + a + "' needs a value";
			if (value.empty())
				return "empty output prefix";
			out->prefix = value;
		} else if (a == "-f" || a == "--file" || a.rfind("--file=", 0) == 0) {
			if (!option_value(args, &i, "--file=", &value))
				return "option '" + a + "' needs a value";
			// Words before the file become actions first: "x:stop -f FILE y:status" runs the stop,
			// then the file's actions, then the status. If they are refused, the file is not read.
			std::string err = flush_words(&words, out);
			Scenario sc;
			if (err.empty())
				err = read_scenario(value, &sc);
			if (!err.empty())
				return err;
			out->params.insert(out->params.end(), sc.params.begin(), sc.params.end());
			out->actions.insert(out->actions.end(), sc.actions.begin(),
					    sc.actions.end());
			files.push_back(value);
		} else if (a == "--bare") {
			out->bare = true;
		} else if (is_param(a)) {
			// Leaves words untouched, so a parameter in the middle of an action does not split it
			// and a later "--wait" still belongs to that action.
			out->params.push_back(a);
		} else if (words.empty() && is_option(a)) {
			return "unknown option '" + a +
			       "'"; // an action's options follow its command
		} else {
			words.push_back(a);
		}
	}
	std::string err = flush_words(&words, out);
	if (!err.empty())
		return err;
	// A file was named but nothing is there to run, so this is an error rather than a silent tour.
	if (out->actions.empty() && !files.empty()) {
		std::string names;
		for (const std::string &f : files)
			names += (names.empty() ? "" : ", ") + f;
		return "no actions in " + names +
		       " (only comments, blank lines or parameters): nothing to run";
	}
	out->tour = out->actions.empty();
	return "";
}

} // namespace panstep_tool
