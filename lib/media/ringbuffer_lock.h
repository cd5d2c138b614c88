/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Scoped holder of a ring buffer's own lock.
#ifndef CAMBASE_MEDIA_RINGBUFFER_LOCK_H
#define CAMBASE_MEDIA_RINGBUFFER_LOCK_H

#include <cambase/ringbuffer.h>

#include <pthread.h>

namespace cambase::media
{

class buffer_guard
{
public:
	explicit buffer_guard(ringbuffer *rb) : rb_(rb) { pthread_mutex_lock(&rb_->lock); }
	~buffer_guard() { pthread_mutex_unlock(&rb_->lock); }
	buffer_guard(const buffer_guard &) = delete;
	buffer_guard &operator=(const buffer_guard &) = delete;

private:
	ringbuffer *rb_;
};

} // namespace cambase::media

#endif
