/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Loading and unloading kernel modules from the test programs, by system call.
#pragma once

#include <map>
#include <string>

// Module parameters as name -> value, rendered "name=value ..." for the loader.
using ModuleParams = std::map<std::string, std::string>;

// The parameters as the loader takes them: "name=value name=value ...".
std::string module_args(const ModuleParams &params);
// Loads /modules/<name>.ko with the given parameters: 0 or the negative errno of the loader.
int load_module(const std::string &name, const ModuleParams &params = {});
// Unloads the module (waiting, bounded, while it is still in use): 0 or a negative errno.
int unload_module(const std::string &name);
bool module_loaded(const std::string &name);

// Lines of /proc/devices and of /sys/class that mention a name.
bool char_major_registered(int major);
bool class_exists(const std::string &name);
bool node_exists(const std::string &name); // /dev/<name>, made by devtmpfs
