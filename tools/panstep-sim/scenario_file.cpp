// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "scenario_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "module_params.h"

namespace panstep_tool
{
namespace
{

// The first byte that text never holds (a control character other than tab and CR): its
// index, or npos. A NUL or such a byte means the file is not a scenario (a program, an image).
size_t control_byte(const std::string &line)
{
	for (size_t i = 0; i < line.size(); i++) {
		unsigned char c = static_cast<unsigned char>(line[i]);
		if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f)
			return i;
	}
	return std::string::npos;
}

// One line without its comment: "" or the reason.
std::string parse_line(const std::string &line, Scenario *out)
{
	std::vector<std::string> words = split_words(line);
	if (words.empty())
		return "";
	if (!is_param(words[0])) {
		Action a;
		std::string err = parse_action(line, &a);
		if (err.empty())
			out->actions.push_back(a);
		return err;
	}
	for (const std::string &w : words) {
		if (!is_param(w))
			return "'" + w +
			       "' is not a parameter: a line of parameters holds only NAME=VALUE "
			       "words";
		out->params.push_back(w);
	}
	return "";
}

} // namespace

std::string parse_scenario(const std::string &name, const std::string &text, Scenario *out)
{
	std::istringstream in(text);
	std::string line;
	for (int number = 1; std::getline(in, line); number++) {
		std::string where = name + ":" + std::to_string(number) + ": ";
		size_t bad = control_byte(line);
		if (bad != std::string::npos) {
			char byte[8];
			std::snprintf(byte, sizeof(byte), "0x%02x",
				      static_cast<unsigned char>(line[bad]));
			return where + "not text (byte " + byte + " at column " +
			       std::to_string(bad + 1) + "): a scenario holds one action a line";
		}
		std::string err = parse_line(line.substr(0, line.find('#')), out);
		if (!err.empty())
			return where + err;
	}
	return "";
}

std::string read_scenario(const std::string &path, Scenario *out)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return path + ": " + std::strerror(errno);
	std::ostringstream text;
	text << in.rdbuf();
	if (in.bad())
		return path + ": " + std::strerror(errno);
	return parse_scenario(path, text.str(), out);
}

} // namespace panstep_tool
