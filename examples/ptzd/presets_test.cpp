// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
// The presets file checked whole: each kind of bad line refused with FILE:LINE and why,
// nothing taken from a refused file, only regular files read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include "ptzd.h"
}

namespace
{

// What one call gave: n is the number of presets or -1, and why stays empty unless the call
// refused the file.
struct Read {
	int n;
	std::string why;
};

class Presets : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// mkdtemp writes the real name over the X's, so this must be a writable array and not a
		// pointer to a literal.
		char dir[] = "/tmp/ptzd-presets-XXXXXX";
		ASSERT_NE(mkdtemp(dir), nullptr);
		dir_ = dir;
		file_ = dir_ + "/presets";
	}
	void TearDown() override
	{
		unlink(file_.c_str());
		// rmdir removes only an empty directory, so a test that makes another file in it must
		// unlink that file itself.
		rmdir(dir_.c_str());
	}
	Read read_text(const std::string &text)
	{
		// The temporary stream is closed at the end of this statement, so the text is on disk
		// before it is read back. Each call replaces the previous text, and NUL bytes inside the
		// string are written too.
		std::ofstream(file_, std::ios::binary) << text;
		return read_path(file_);
	}
	Read read_path(const std::string &path)
	{
		char why[256] = "";
		// Every entry is refilled before each call, so a preset copied out by an earlier call
		// cannot pass for one from this call.
		for (auto &p : out_)
			p = ptzd_preset{"untouched", 1, 2, 3};
		int n = ptzd_read_presets(path.c_str(), out_, PTZD_MAX_PRESETS, why, sizeof(why));
		return {n, why};
	}
	std::string dir_, file_;
	ptzd_preset out_[PTZD_MAX_PRESETS];
};

TEST_F(Presets, GoodFileGivesEveryPresetWithItsLine)
{
	Read r = read_text("# name pan tilt\n"
			   "home 175 45\n"
			   "\n"
			   "  door\t-40.5 20 # the front door\n"
			   "far 3600 -3600");
	ASSERT_EQ(r.n, 3) << r.why;
	EXPECT_STREQ(out_[0].name, "home");
	EXPECT_EQ(out_[0].line, 2);
	EXPECT_STREQ(out_[1].name, "door");
	EXPECT_DOUBLE_EQ(out_[1].pan, -40.5);
	EXPECT_EQ(out_[1].line, 4);
	EXPECT_STREQ(out_[2].name, "far");
	EXPECT_DOUBLE_EQ(out_[2].tilt, -3600);
}

// Each bad line after a good one: refused at its line, and the good one not taken either.
TEST_F(Presets, BadLineRefusesTheWholeFile)
{
	std::string long_comment = "#" + std::string(253, 'c') + "\n";
	std::string many;
	for (int i = 0; i <= PTZD_MAX_PRESETS; i++)
		many += "p" + std::to_string(i) + " 1 1\n";
	struct {
		const char *what;
		// A std::string, so that a case can hold a NUL; that case passes its length, 7 + 1 + 11 =
		// 19 bytes, because a plain literal would end at the NUL.
		std::string text;
		std::string why; // after "FILE:"
	} cases[] = {
	    // a long comment is one line: the next line is read whole, "evil" not "vil"
	    {"long comment", "ok 1 1\n" + long_comment + "evil 200 60 x\n",
	     "3: not \"NAME PAN TILT\""},
	    {"NUL at a line's start", std::string("ok 1 1\n\0hidden 1 1\n", 19), "2: a NUL byte"},
	    {"duplicate", "ok 1 1\nok 2 2\n", "2: \"ok\" again (line 1 has it)"},
	    {"nan", "ok 1 1\nn nan 1\n", "2: the angles are not numbers of degrees within +-3600"},
	    {"inf", "ok 1 1\nn 1 inf\n", "2: the angles are not numbers of degrees within +-3600"},
	    {"1e308", "ok 1 1\nn 1e308 1\n",
	     "2: the angles are not numbers of degrees within +-3600"},
	    {"trailing junk on a number", "ok 1 1\nn 1x 1\n",
	     "2: the angles are not numbers of degrees within +-3600"},
	    {"two fields", "ok 1 1\nn 1\n", "2: not \"NAME PAN TILT\""},
	    {"name too long", "ok 1 1\n" + std::string(32, 'n') + " 1 1\n",
	     "2: the name is not 1 to 31 letters, digits, '-', '_' or '.'"},
	    {"name with a control character", "ok 1 1\nn\x01 1 1\n",
	     "2: the name is not 1 to 31 letters, digits, '-', '_' or '.'"},
	    {"too many", many, "33: more than 32 presets"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Read r = read_text(c.text);
		EXPECT_EQ(r.n, -1);
		EXPECT_EQ(r.why, file_ + ":" + c.why);
		// Presets are gathered in a local array and copied out only after the last line passes, so
		// the first entry shows whether anything was taken.
		EXPECT_STREQ(out_[0].name, "untouched");
	}
}

TEST_F(Presets, OnlyRegularFilesAreRead)
{
	ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
	// The open itself succeeds on a directory and, being non-blocking, on a FIFO without a writer;
	// the file type check then refuses them.
	for (const std::string &path : {dir_, std::string("/dev/zero"), dir_ + "/fifo"}) {
		Read r = read_path(path);
		EXPECT_EQ(r.n, -1);
		EXPECT_EQ(r.why, path + ": not a regular file");
	}
	unlink((dir_ + "/fifo").c_str());
	Read missing = read_path(dir_ + "/none");
	EXPECT_EQ(missing.why, dir_ + "/none: No such file or directory");
	// Reading stops once 65537 bytes have come in, one over the limit, so the size is refused
	// before any line is parsed.
	Read big = read_text(std::string(70000, '#'));
	EXPECT_EQ(big.n, -1);
	EXPECT_EQ(big.why, file_ + ": longer than 65536 bytes");
}

} // namespace
