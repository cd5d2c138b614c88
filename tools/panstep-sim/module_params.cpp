// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
#include "module_params.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>

extern "C" {
#include "core/motor_dev.h"
#include "core/motor_module.h"
}

namespace panstep_tool
{
namespace
{

// The order must match type_names in apply_param, which is indexed by these values. The trailing
// underscore avoids the keywords int and short, and the table macro appends it to the type's name.
enum class Type { int_, ushort_, short_, charp_ };

// A parameter's name without its 15-character axis prefix, and the byte offset of its field within
// struct motor_params, so that one table serves both axes.
struct ParamDef {
	const char *suffix;
	Type type;
	size_t offset;
};

// Turns each entry of the module's own parameter list into a table row: MAX_SPEED becomes
// {"MAX_SPEED", Type::ushort_, offset of max_speed}. A parameter type without an enumerator in
// Type fails to compile.
#define MOTOR_PARAM_DEF(suffix, field, type, desc)                                                 \
	{#suffix, Type::type##_, offsetof(struct motor_params, field)},
const ParamDef param_defs[] = {MOTOR_PARAM_LIST(MOTOR_PARAM_DEF)};
#undef MOTOR_PARAM_DEF

// charp values live as long as the program: the records keep pointers to them.
std::deque<std::string> &charp_store()
{
	// A deque because push_back leaves existing elements in place; a growing vector would move its
	// strings, and short ones keep their characters inside the object the records point into.
	static std::deque<std::string> store;
	return store;
}

// The kernel's kstrto* with base 0: optional sign, 0x for hex, leading 0 for octal, one
// trailing newline allowed, nothing else.
bool parse_integer(const std::string &text, long min, long max, long *out)
{
	std::string s = text;
	if (!s.empty() && s.back() == '\n')
		s.pop_back();
	if (s.empty())
		return false;
	char *end;
	errno = 0;
	long v = std::strtol(s.c_str(), &end, 0);
	// strtol alone is too lenient: it skips leading blanks, hence the isspace test, and stops
	// quietly at "4k", hence *end. errno catches values beyond long.
	if (errno || *end || v < min || v > max || std::isspace(static_cast<unsigned char>(s[0])))
		return false;
	*out = v;
	return true;
}

} // namespace

const std::vector<std::string> &default_params()
{
	static const std::vector<std::string> params = {
	    "CONFIG_X_MOTOR_MODEL=24BYJ48_64",
	    "CONFIG_X_MOTOR_GPIO_A=10",
	    "CONFIG_X_MOTOR_GPIO_B=11",
	    "CONFIG_X_MOTOR_GPIO_C=12",
	    "CONFIG_X_MOTOR_GPIO_D=13",
	    "CONFIG_X_MOTOR_MAX_SPEED=600",
	    "CONFIG_X_MOTOR_DIRECTION=1",
	    "CONFIG_X_MOTOR_FORWARD_DIRECTION=1",
	    "CONFIG_X_MOTOR_START_ANGLE=0",
	    "CONFIG_X_MOTOR_END_ANGLE=350",
	    "CONFIG_X_MOTOR_PHY_START_ANGLE=-5",
	    "CONFIG_X_MOTOR_PHY_END_ANGLE=355",
	    "CONFIG_X_MOTOR_CONSTRUCT_MASTER_TEETH=10",
	    "CONFIG_X_MOTOR_CONSTRUCT_SLAVE_TEETH=10",
	    "CONFIG_Y_MOTOR_MODEL=35BYJ46_30",
	    "CONFIG_Y_MOTOR_GPIO_A=20",
	    "CONFIG_Y_MOTOR_GPIO_B=21",
	    "CONFIG_Y_MOTOR_GPIO_C=22",
	    "CONFIG_Y_MOTOR_GPIO_D=23",
	    "CONFIG_Y_MOTOR_MAX_SPEED=300",
	    "CONFIG_Y_MOTOR_DIRECTION=1",
	    "CONFIG_Y_MOTOR_FORWARD_DIRECTION=1",
	    "CONFIG_Y_MOTOR_START_ANGLE=0",
	    "CONFIG_Y_MOTOR_END_ANGLE=90",
	    "CONFIG_Y_MOTOR_PHY_START_ANGLE=-5",
	    "CONFIG_Y_MOTOR_PHY_END_ANGLE=95",
	    "CONFIG_Y_MOTOR_CONSTRUCT_MASTER_TEETH=10",
	    "CONFIG_Y_MOTOR_CONSTRUCT_SLAVE_TEETH=20",
	};
	return params;
}

void reset_params()
{
	for (auto &p : motor_params)
		p = motor_param_defaults;
}

// Looks at the form only: CONFIG_X_MOTOR_SPEED=1 passes here and is refused by apply_param as
// unknown.
bool is_param(const std::string &word)
{
	return (word.rfind("CONFIG_X_MOTOR_", 0) == 0 || word.rfind("CONFIG_Y_MOTOR_", 0) == 0) &&
	       word.find('=') != std::string::npos;
}

// The record is written only after the name is found and the value parsed, so a refused assignment
// leaves it unchanged.
std::string apply_param(const std::string &assignment)
{
	// Splits at the first '=', so a string value may itself contain more of them.
	size_t eq = assignment.find('=');
	if (eq == std::string::npos)
		return "'" + assignment + "': a parameter is NAME=VALUE";
	std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
	int axis = name.rfind("CONFIG_X_MOTOR_", 0) == 0   ? 0
		   : name.rfind("CONFIG_Y_MOTOR_", 0) == 0 ? 1
							   : -1;
	const ParamDef *def = nullptr;
	// Both prefixes are 15 characters long. Comparing the whole rest of the name makes the match
	// exact, so a suffix that merely begins like a known one is not accepted.
	if (axis >= 0)
		for (const ParamDef &d : param_defs)
			if (name.compare(15, std::string::npos, d.suffix) == 0)
				def = &d;
	if (!def)
		return "unknown parameter '" + name + "'";

	char *field = reinterpret_cast<char *>(&motor_params[axis]) + def->offset;
	long v = 0;
	// The table's type decides how wide the write through field is. A successful case returns; a
	// failed parse breaks out to the shared message below.
	switch (def->type) {
	case Type::charp_:
		charp_store().push_back(value);
		*reinterpret_cast<char **>(field) = charp_store().back().data();
		return "";
	case Type::int_:
		if (!parse_integer(value, INT_MIN, INT_MAX, &v))
			break;
		*reinterpret_cast<int *>(field) = static_cast<int>(v);
		return "";
	case Type::ushort_:
		if (!parse_integer(value, 0, USHRT_MAX, &v))
			break;
		*reinterpret_cast<unsigned short *>(field) = static_cast<unsigned short>(v);
		return "";
	case Type::short_:
		if (!parse_integer(value, SHRT_MIN, SHRT_MAX, &v))
			break;
		*reinterpret_cast<short *>(field) = static_cast<short>(v);
		return "";
	}
	static const char *const type_names[] = {"int", "ushort", "short", "charp"};
	return "invalid value '" + value + "' for " + name + " (" +
	       type_names[static_cast<int>(def->type)] + ")";
}

} // namespace panstep_tool
