// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// Fuzz target for panstep-sim's parsers: the input is split at zero bytes into words, each
// tried as a module parameter (NAME=VALUE by the kernel's rules), as an action, as a duration,
// and all of them grouped into actions. With the first byte's low bit set, the parameters
// applied are then loaded by the module's init on the simulation and unloaded again.
// Checked: no crash or sanitizer report; a refused parameter leaves the records as they were;
// parsed actions name an axis of 0, 1 or every one; a load leaves no kernel object behind.
#include "testing/fuzz_input.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module_params.h"
#include "sim/ksim.h"
#include "sim_actions.h"

extern "C" {
#include "core/motor_dev.h"
#include "core/motor_module.h"
}

namespace
{

bool same_records(const struct motor_params *a, const struct motor_params *b)
{
	for (int i = 0; i < MOTOR_AXES; i++) {
		struct motor_params x = a[i], y = b[i];
		bool same_model = (x.model == nullptr && y.model == nullptr) ||
				  (x.model && y.model && strcmp(x.model, y.model) == 0);
		x.model = y.model = nullptr;
		if (!same_model || memcmp(&x, &y, sizeof(x)) != 0)
			return false;
	}
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 2048)
		return 0;
	bool load = data[0] & 1;
	std::vector<std::string> words;
	std::string word;
	for (size_t i = 1; i <= size; i++) {
		if (i == size || data[i] == 0) {
			words.push_back(word);
			word.clear();
		} else {
			word += static_cast<char>(data[i]);
		}
	}

	panstep_tool::reset_params();
	for (const std::string &w : words) {
		struct motor_params before[MOTOR_AXES] = {motor_params[0], motor_params[1]};
		std::string why = panstep_tool::apply_param(w);
		if (!why.empty())
			FUZZ_REQUIRE(same_records(before, motor_params));
		(void)panstep_tool::is_param(w);

		panstep_tool::Action a;
		if (panstep_tool::parse_action(w, &a).empty())
			FUZZ_REQUIRE(a.axis >= -1 && a.axis <= 1);
		uint64_t ns;
		(void)panstep_tool::parse_duration(w, &ns);
	}
	std::vector<panstep_tool::Action> actions;
	if (panstep_tool::group_actions(words, &actions).empty()) {
		for (const panstep_tool::Action &a : actions)
			FUZZ_REQUIRE(a.axis >= -1 && a.axis <= 1);
	}

	if (load) {
		ksim::reset();
		motor_major = 151;
		if (motor_module_init() == 0)
			motor_module_exit();
		FUZZ_REQUIRE(ksim::shutdown().empty());
	}
	return 0;
}
