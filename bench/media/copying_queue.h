// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
//
// The peer of the ring buffer's benchmark: a plain copying queue of fixed-size entries behind
// one mutex, with condition variables for "not empty" and "not full". Each unit is copied in
// from the producer's buffer and out into every reader's own buffer.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

class copying_queue
{
public:
	copying_queue(uint32_t unit, uint32_t entries, int readers)
	    : unit_(unit), count_(entries), entries_(size_t{unit} * entries),
	      tails_(static_cast<size_t>(readers), 0)
	{
	}

	void put(const uint8_t *src)
	{
		std::unique_lock<std::mutex> g(m_);
		// The slowest reader is looked up again only when the last one known leaves no
		// room (the ring buffer's producer does the same).
		if (head_ - known_slowest_ >= count_)
			not_full_.wait(
			    g, [&] { return head_ - (known_slowest_ = slowest()) < count_; });
		memcpy(&entries_[(head_ % count_) * unit_], src, unit_);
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
		memcpy(dst, &entries_[(tail % count_) * unit_], unit_);
		tail++;
		// Only an advance of the slowest reader makes room.
		if (tail == slowest())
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
	uint64_t count_;
	std::vector<uint8_t> entries_;
	std::vector<uint64_t> tails_;
	uint64_t head_ = 0;
	uint64_t known_slowest_ = 0; // a lower bound of slowest()
	bool closed_ = false;
	std::mutex m_;
	std::condition_variable not_full_, not_empty_;
};
