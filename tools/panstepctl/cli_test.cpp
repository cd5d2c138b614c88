// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
// The panstepctl program as a shell script sees it: help, exit statuses, where messages go,
// and the errors of nodes that are missing, are not panstep axes or have too long a path.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using Outcome = cambase_testing::ProgramRun;

Outcome panstepctl(const std::vector<std::string> &args)
{
	return cambase_testing::run_program(PANSTEPCTL_PATH, args);
}

TEST(PanstepctlCli, HelpDescribesEveryCommandOptionAndExitStatus)
{
	for (const char *flag : {"--help", "-h"}) {
		Outcome r = panstepctl({flag});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		// The leading and trailing spaces tie a command to its entry in the list, so the word
		// appearing in running text is not enough.
		for (const char *word : {"Usage: panstepctl [OPTIONS] DEVICE COMMAND [ARGS]",
					 "  info ",
					 "  status ",
					 "  limit MIN MAX ",
					 "  rotate DIR ",
					 "  move-to POS ",
					 "  move-by N ",
					 "  stop ",
					 "  calibrate DIR ",
					 "  dump ",
					 "  wait ",
					 "--speed N",
					 "--wait",
					 "--phy",
					 "--no-clamp",
					 "--stay",
					 "--json",
					 "EXIT STATUS",
					 "  2  usage error",
					 "/dev/x-motor"})
			EXPECT_NE(r.out.find(word), std::string::npos) << word;
	}
	Outcome v = panstepctl({"--version"});
	EXPECT_EQ(v.status, 0);
	// rfind() from position 0 can match only at the start, which makes this a prefix test.
	EXPECT_EQ(v.out.rfind("panstepctl ", 0), 0u) << v.out;
}

TEST(PanstepctlCli, UsageErrorsExitTwoWithAHintOnStandardError)
{
	// In order: no device, no command, an unknown command, a position that is not a number and an
	// unknown option.
	for (const auto &args : std::vector<std::vector<std::string>>{
		 {}, {"x"}, {"x", "spin"}, {"x", "move-to", "abc"}, {"x", "stop", "--fast"}}) {
		Outcome r = panstepctl(args);
		EXPECT_EQ(r.status, 2) << r.err;
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err.rfind("panstepctl: ", 0), 0u) << r.err;
		EXPECT_NE(r.err.find("Try 'panstepctl --help' for more information.\n"),
			  std::string::npos);
	}
	// a usage error is found before the device is opened
	EXPECT_EQ(panstepctl({"/nonexistent/node", "move-to"}).status, 2);
}

TEST(PanstepctlCli, NodesThatAreMissingOrNotAxesExitOne)
{
	Outcome missing = panstepctl({"/nonexistent/node", "status"});
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.out, "");
	EXPECT_EQ(missing.err, "panstepctl: /nonexistent/node: open /nonexistent/node: No such "
			       "file or directory\n");

	char file[] = "/tmp/panstepctl-notanode-XXXXXX";
	int fd = mkstemp(file);
	ASSERT_GE(fd, 0);
	close(fd);
	for (const std::string &node : {std::string(file), std::string("/dev/null")}) {
		for (const char *cmd : {"info", "status", "stop", "dump"}) {
			Outcome r = panstepctl({node, cmd});
			EXPECT_EQ(r.status, 1) << node << " " << cmd;
			EXPECT_EQ(r.out, "");
			EXPECT_EQ(r.err, "panstepctl: " + node + ": " + cmd +
					     ": Inappropriate ioctl for device (not a panstep axis "
					     "node?)\n");
		}
	}
	unlink(file);

	// Paths of 4096 bytes: 4096 characters whose first 4095 name /dev/null (a cut path would
	// open it), and a bare node name that "/dev/" makes that long.
	for (const std::string &too_long :
	     {std::string(4095 - 8, '/') + "dev/null" + "X", std::string(4096 - 5, 'n')}) {
		Outcome cut = panstepctl({too_long, "status"});
		EXPECT_EQ(cut.status, 1);
		EXPECT_EQ(cut.err, "panstepctl: device path too long (4096 bytes, at most 4095)\n");
	}

	struct stat st;
	if (stat("/dev/x-motor", &st) == 0)
		GTEST_SKIP() << "this machine has /dev/x-motor";
	Outcome x = panstepctl({"x", "status", "--json"});
	EXPECT_EQ(x.status, 1);
	EXPECT_EQ(x.err, "panstepctl: x-motor: open /dev/x-motor: No such file or directory\n");
}

} // namespace
