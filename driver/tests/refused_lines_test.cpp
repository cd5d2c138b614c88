// SPDX-License-Identifier: GPL-2.0-only
// SPDX-FileCopyrightText: 2026 The cambase authors
// The axis's GPIO lines refused to the driver (held by another owner, a failing request, a
// number outside the GPIO space): nothing is written to them, a movement or calibration ends
// at once without a step, with the axis at rest and its caller released; once the lines are
// free again the next movement runs. Each accepted command still ends with its one event.
#include "harness.h"

namespace
{

using panstep_test::kXLines;

const ks_gpio kTheirs[1] = {{12, 0, "other"}};

struct Refusal {
	const char *name;
	void (*refuse)(struct motor_params &p);
	void (*free)(); // null: the refusal lasts
	const char *message;
};

const Refusal kRefusals[] = {
    {"line held by another owner",
     [](struct motor_params &) { ASSERT_EQ(ks_gpio_request_array(kTheirs, 1), 0); },
     [] { ks_gpio_free_array(kTheirs, 1); }, "x-motor failed to request motor gpios errno -16\n"},
    {"request failing with EIO",
     [](struct motor_params &) {
	     ksim::set_fail_errno(ksim::Op::gpio_request, -5);
	     ksim::fail_always(ksim::Op::gpio_request);
     },
     [] { ksim::fail_always(ksim::Op::gpio_request, false); },
     "x-motor failed to request motor gpios errno -5\n"},
    {"line number 512", [](struct motor_params &p) { p.gpio_c = 512; }, nullptr,
     "invalid motor gpio 512\n"},
};

class RefusedLines : public panstep_test::Driver
{
protected:
	motor_dev *load_refused(const Refusal &r)
	{
		struct motor_params x = panstep_test::standard_params(0), off{};
		r.refuse(x);
		panstep_test::set_params(x, off);
		EXPECT_EQ(load(), 0);
		return dev(0);
	}
	// The driver's level writes (a request that fails part-way sets the lines it took as
	// outputs before it gives them back: that is the request's, not a write of ours).
	static int writes_on_axis()
	{
		int n = 0;
		for (const auto &w : ksim::gpio_writes())
			for (unsigned l : kXLines)
				n += w.line == l && !w.by_request;
		return n;
	}
	// The types of the events queued for f since the last call (at most a queue's worth).
	static std::vector<int> event_types(panstep_test::File &f)
	{
		motor_event buf[MOTOR_EVENT_QUEUE_LEN];
		f.nonblock = true;
		long n = panstep_sim::read_dev(f, buf, sizeof(buf));
		std::vector<int> out;
		for (long i = 0; i < n / long(sizeof(motor_event)); i++)
			out.push_back(buf[i].type);
		return out;
	}
	static void expect_at_rest(const motor_dev *d, ks_s16 steps)
	{
		EXPECT_EQ(d->steps, steps);
		EXPECT_EQ(d->is_rotating, 0);
		EXPECT_EQ(d->is_calibrating, 0);
		EXPECT_EQ(d->rotate_steps, 0);
		EXPECT_EQ(d->cmd_pending, 0);
		EXPECT_EQ(d->config->hw->running, 0);
	}
};

TEST_F(RefusedLines, NothingIsWrittenAndEveryMovementEndsAtOnceUntilTheLinesAreFree)
{
	for (const Refusal &r : kRefusals) {
		SCOPED_TRACE(r.name);
		SetUp();
		motor_dev *d = load_refused(r);
		ASSERT_NE(d, nullptr);
		// the init routine's idle levels are not written either
		EXPECT_EQ(writes_on_axis(), 0);
		EXPECT_EQ(panstep_test::log_count(3, r.message), 1) << panstep_test::log_text();
		panstep_test::File f;
		ASSERT_EQ(panstep_test::open_dev(KS_MKDEV(151, 0), false, &f), 0);

		// a waiting caller comes back, with no step made
		uint64_t t0 = ksim::now_ns();
		EXPECT_EQ(motor_move_by(d, 50, 0, MOTOR_FLAG_WAIT), 0);
		EXPECT_LT(ksim::now_ns() - t0, 20000000u) << "the wait outlasted the refusal";
		expect_at_rest(d, 0);
		EXPECT_EQ(panstep_test::log_count(3, r.message), 2);
		EXPECT_EQ(event_types(f), std::vector<int>{MOTOR_EVENT_STOPPED});

		// a calibration never reaches its stop: the position is kept
		EXPECT_EQ(motor_calibrate(d, 1, 0, MOTOR_FLAG_WAIT), 0);
		expect_at_rest(d, 0);
		EXPECT_EQ(panstep_test::log_count(3, r.message), 3);
		EXPECT_EQ(writes_on_axis(), 0);
		EXPECT_EQ(event_types(f), std::vector<int>{MOTOR_EVENT_STOPPED});

		if (r.free) {
			r.free();
			EXPECT_EQ(motor_move_by(d, 5, 0, MOTOR_FLAG_WAIT), 0);
			settle(0);
			expect_at_rest(d, 5);
			EXPECT_EQ(panstep_test::steps(kXLines).size(), 5u);
			EXPECT_EQ(panstep_test::log_count(3, r.message), 3);
			for (unsigned l : kXLines)
				EXPECT_FALSE(ksim::gpio_requested(l));
			EXPECT_EQ(event_types(f), std::vector<int>{MOTOR_EVENT_ARRIVED});
		}
		panstep_test::close_dev(f);
		TearDown();
	}
}

TEST_F(RefusedLines, ARefusalWhileAnotherCallerWaitsReleasesBoth)
{
	motor_dev *d = load_refused(kRefusals[0]);
	ASSERT_NE(d, nullptr);
	panstep_test::File f;
	ASSERT_EQ(panstep_test::open_dev(KS_MKDEV(151, 0), false, &f), 0);
	bool back = false;
	int waiter = ksim::spawn("waiter", [&] {
		EXPECT_EQ(motor_move_to(d, 200, 0, MOTOR_FLAG_WAIT), 0);
		back = true;
	});
	EXPECT_EQ(motor_move_to(d, 100, 0, MOTOR_FLAG_WAIT), 0);
	ksim::join(waiter);
	EXPECT_TRUE(back);
	expect_at_rest(d, 0);
	EXPECT_EQ(writes_on_axis(), 0);
	EXPECT_EQ(event_types(f), (std::vector<int>{MOTOR_EVENT_STOPPED, MOTOR_EVENT_STOPPED}));
	panstep_test::close_dev(f);
	kRefusals[0].free();
}

} // namespace
