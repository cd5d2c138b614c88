// One producer hands fixed-size units to N readers, every reader receiving every unit:
// (a) through the zero-copy ring buffer: the producer reserves and writes in place, readers
//     read in place. The buffer has no blocking get: a push callback counts the pushes and
//     readers spin on that count (yielding) before they call ringbuffer_get_next_unit; the
//     producer stays less than a lap of slots ahead of the slowest reader by watching the
//     readers' published progress;
// (b) through a plain copying queue: a mutex and condition variables, each unit copied into
//     the queue from the producer's buffer and out of it into every reader's own buffer.
// Filling the payload is the producer's own work in both and is not measured: the producer
// writes a sequence header, the readers check it.
#include <cambase/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;
constexpr uint32_t kSlots = 64;
constexpr uint64_t kAhead = kSlots - 2; // units the producer may be ahead of the slowest reader
constexpr auto kRunFor = std::chrono::milliseconds(600);

struct result {
	double units_per_s;
	long errors;
};

struct alignas(64) progress {
	std::atomic<uint64_t> done{0};
};

void *count_push(void *arg)
{
	static_cast<std::atomic<uint64_t> *>(arg)->fetch_add(1, std::memory_order_release);
	return nullptr;
}

result run_zero_copy(uint32_t unit, int readers)
{
	constexpr int32_t key = 0xbe7c;
	ringbuffer *rb = ringbuffer_create(key, unit * kSlots, kSlots);
	if (!rb)
		return {0, 1};
	std::vector<progress> prog(static_cast<size_t>(readers));
	alignas(64) std::atomic<uint64_t> pushed{0};
	ringbuffer_register_push_cb(rb, count_push, &pushed);
	std::atomic<uint64_t> total{UINT64_MAX};
	std::atomic<long> errors{0};
	std::vector<std::thread> threads;
	for (int i = 0; i < readers; i++) {
		threads.emplace_back([&, i] {
			ringbuffer_reader r{};
			ringbuffer_attach(key, &r);
			uint64_t n = 0;
			long bad = 0;
			while (n < total.load(std::memory_order_acquire)) {
				if (pushed.load(std::memory_order_acquire) == n) {
					std::this_thread::yield();
					continue;
				}
				ringbuffer_unit u{};
				int rc = n == 0 ? ringbuffer_get_latest_unit(&r, &u)
						: ringbuffer_get_next_unit(&r, &u);
				if (rc == RINGBUFFER_ENODATA ||
				    (n == 0 && rc == RINGBUFFER_ESTALE)) {
					std::this_thread::yield();
					continue;
				}
				n++;
				if (rc != 0) {
					bad++;
					continue;
				}
				uint64_t got;
				memcpy(&got, u.data, sizeof got);
				bad += got != n || u.length != unit;
				ringbuffer_put_unit(&r, &u);
				prog[static_cast<size_t>(i)].done.store(n,
									std::memory_order_release);
			}
			ringbuffer_detach(&r);
			errors += bad;
		});
	}
	auto slowest = [&] {
		uint64_t m = UINT64_MAX;
		for (auto &p : prog)
			m = std::min(m, p.done.load(std::memory_order_acquire));
		return m;
	};
	auto start = clock_type::now();
	auto until = start + kRunFor;
	uint64_t n = 0;
	while (clock_type::now() < until) {
		// The first unit is taken by every reader (with get_latest) before the stream
		// starts.
		uint64_t ahead = n == 1 ? 0 : kAhead;
		while (n - slowest() > ahead)
			std::this_thread::yield();
		ringbuffer_empty_buffer eb{};
		while (ringbuffer_get_empty_buffer(rb, unit, &eb) != 0)
			std::this_thread::yield();
		n++;
		memcpy(eb.data, &n, sizeof n);
		ringbuffer_push_unit(rb, &eb);
	}
	total.store(n, std::memory_order_release);
	while (slowest() < n)
		std::this_thread::yield();
	double secs = std::chrono::duration<double>(clock_type::now() - start).count();
	for (auto &t : threads)
		t.join();
	ringbuffer_destroy(rb);
	return {static_cast<double>(n) / secs, errors.load()};
}

// The copying queue: entries of `unit` bytes, one head, one tail per reader.
class copying_queue
{
public:
	copying_queue(uint32_t unit, int readers)
	    : unit_(unit), entries_(size_t{unit} * kSlots), tails_(static_cast<size_t>(readers), 0)
	{
	}

	void put(const uint8_t *src)
	{
		std::unique_lock<std::mutex> g(m_);
		not_full_.wait(g, [&] { return head_ - slowest() < kSlots; });
		memcpy(&entries_[(head_ % kSlots) * unit_], src, unit_);
		head_++;
		not_empty_.notify_all();
	}
	// false once closed and drained
	bool get(int reader, uint8_t *dst)
	{
		std::unique_lock<std::mutex> g(m_);
		uint64_t &tail = tails_[static_cast<size_t>(reader)];
		not_empty_.wait(g, [&] { return closed_ || tail < head_; });
		if (tail == head_)
			return false;
		memcpy(dst, &entries_[(tail % kSlots) * unit_], unit_);
		tail++;
		not_full_.notify_one();
		return true;
	}
	void close()
	{
		std::lock_guard<std::mutex> g(m_);
		closed_ = true;
		not_empty_.notify_all();
	}
	void drain()
	{
		std::unique_lock<std::mutex> g(m_);
		not_full_.wait(g, [&] { return slowest() == head_; });
	}

private:
	uint64_t slowest() const { return *std::min_element(tails_.begin(), tails_.end()); }

	uint32_t unit_;
	std::vector<uint8_t> entries_;
	std::vector<uint64_t> tails_;
	uint64_t head_ = 0;
	bool closed_ = false;
	std::mutex m_;
	std::condition_variable not_full_, not_empty_;
};

result run_copying(uint32_t unit, int readers)
{
	copying_queue q(unit, readers);
	std::atomic<long> errors{0};
	std::vector<std::thread> threads;
	for (int i = 0; i < readers; i++) {
		threads.emplace_back([&, i] {
			std::vector<uint8_t> mine(unit);
			long bad = 0;
			for (uint64_t n = 1; q.get(i, mine.data()); n++) {
				uint64_t got;
				memcpy(&got, mine.data(), sizeof got);
				bad += got != n;
			}
			errors += bad;
		});
	}
	std::vector<uint8_t> source(unit, 0x5a);
	auto start = clock_type::now();
	auto until = start + kRunFor;
	uint64_t n = 0;
	while (clock_type::now() < until) {
		n++;
		memcpy(source.data(), &n, sizeof n);
		q.put(source.data());
	}
	q.drain();
	double secs = std::chrono::duration<double>(clock_type::now() - start).count();
	q.close();
	for (auto &t : threads)
		t.join();
	return {static_cast<double>(n) / secs, errors.load()};
}

} // namespace

int main()
{
	std::printf("one producer, every reader gets every unit; %u slots, %.1f s per run\n",
		    kSlots, std::chrono::duration<double>(kRunFor).count());
	std::printf("%-7s %-8s %16s %16s %8s\n", "readers", "unit", "zero-copy u/s", "copying u/s",
		    "ratio");
	int failures = 0;
	for (uint32_t unit : {1024u, 65536u}) {
		for (int readers : {1, 4, 8}) {
			result a = run_zero_copy(unit, readers);
			result b = run_copying(unit, readers);
			std::printf("%-7d %-8s %16.0f %16.0f %7.2fx\n", readers,
				    unit == 1024 ? "1 KiB" : "64 KiB", a.units_per_s, b.units_per_s,
				    a.units_per_s / b.units_per_s);
			if (a.errors || b.errors) {
				std::printf("  delivery errors: zero-copy %ld, copying %ld\n",
					    a.errors, b.errors);
				failures++;
			}
		}
	}
	return failures ? 1 : 0;
}
