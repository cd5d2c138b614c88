// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * The media family against its C library: the ring buffer between a producer thread and two
 * reader threads (pthread mutexes, the wall-clock stamp of each unit), destroyed while the
 * readers are still attached; and the PCM resamplers' main paths.
 */
#include "testing/libc_check/check.h"

#include <cambase/audio_pcm.h>
#include <cambase/ringbuffer.h>

#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <time.h>

/* ---- ring buffer ---- */

#define KEY 4711
#define UNITS 2000
#define READERS 2

static atomic_int pushes_seen, readers_done, destroyed;

/* Unit k: its number in the first four bytes, then bytes that follow from it. */
static uint32_t unit_length(uint32_t k)
{
	return 16 + (k * 37) % 300;
}

/*
 * A hold that outlived its slot's protection reads bytes the producer may be writing again
 * (the readers allow for it, see read_units): both sides go through relaxed atomic byte
 * accesses, so that overlap is no data race.
 */
static void put_byte(uint8_t *p, uint8_t v)
{
	__atomic_store_n(p, v, __ATOMIC_RELAXED);
}

static uint8_t get_byte(const uint8_t *p)
{
	return __atomic_load_n(p, __ATOMIC_RELAXED);
}

static void fill_unit(uint8_t *p, uint32_t k)
{
	for (uint32_t i = 0; i < 4; i++)
		put_byte(p + i, (uint8_t)(k >> (8 * i)));
	for (uint32_t i = 4; i < unit_length(k); i++)
		put_byte(p + i, (uint8_t)(k * 7 + i));
}

static int unit_intact(const ringbuffer_unit *u, uint32_t *k)
{
	*k = 0;
	for (uint32_t i = 0; i < 4; i++)
		*k |= (uint32_t)get_byte(u->data + i) << (8 * i);
	if (*k >= UNITS || u->length != unit_length(*k))
		return 0;
	for (uint32_t i = 4; i < u->length; i++) {
		if (get_byte(u->data + i) != (uint8_t)(*k * 7 + i))
			return 0;
	}
	return 1;
}

static void *count_push(void *arg)
{
	(void)arg;
	atomic_fetch_add(&pushes_seen, 1);
	return NULL;
}

static void *produce(void *arg)
{
	ringbuffer *rb = arg;
	const time_t started = time(NULL);
	for (uint32_t k = 0; k < UNITS; k++) {
		ringbuffer_empty_buffer buf;
		int rc;
		while ((rc = ringbuffer_get_empty_buffer(rb, unit_length(k), &buf)) ==
		       RINGBUFFER_ENOSPACE)
			sched_yield(); /* readers hold what the region would cover */
		CHECK_EQ(rc, 0);
		if (rc != 0)
			break;
		fill_unit(buf.data, k);
		buf.length = unit_length(k);
		CHECK_EQ(ringbuffer_push_unit(rb, &buf), 0);
		if (k % 64 == 0)
			usleep(1000); /* let the readers keep up now and then */
	}
	CHECK(rb->slots[rb->write_index].time >= started);
	/* destroyed while both readers are attached, one of them holding a unit */
	for (int i = 0; i < 1000 && atomic_load(&readers_done) < READERS; i++)
		usleep(10 * 1000);
	CHECK_EQ(atomic_load(&readers_done), READERS);
	CHECK_EQ(ringbuffer_destroy(rb), 0);
	atomic_store(&destroyed, 1);
	return NULL;
}

struct reader_result {
	int stall; /* keep one unit while a whole area's worth of units is pushed */
	int units, resyncs, lapped_holds, out_of_order;
};

/* Units that fill the data area at least once: 64 KiB over units of 166 bytes on average. */
#define AREA_LAP 500

static void *read_units(void *arg)
{
	struct reader_result *result = arg;
	ringbuffer_reader reader;
	ringbuffer_unit unit;
	CHECK_EQ(ringbuffer_attach(KEY, &reader), 0);
	int rc;
	while ((rc = ringbuffer_get_latest_unit(&reader, &unit)) == RINGBUFFER_ESTALE)
		sched_yield(); /* nothing pushed yet */
	long last = -1;
	for (;;) {
		if (rc == 0) {
			uint32_t k = 0;
			if (result->stall && last >= UNITS / 4) {
				/* a reader that stalls: its hold outlives the slot's protection */
				result->stall = 0;
				for (int i = 0;
				     i < 1000 &&
				     atomic_load_explicit(&pushes_seen, memory_order_relaxed) <
					 last + AREA_LAP;
				     i++)
					usleep(10 * 1000);
			}
			const int intact = unit_intact(&unit, &k);
			ringbuffer_unit again;
			/* a hold that outlived the slot's protection may see newer bytes */
			const int still_held = ringbuffer_get_current_unit(&reader, &again) == 0;
			if (still_held) {
				CHECK(intact);
				ringbuffer_put_unit(&reader, &again);
			} else {
				result->lapped_holds++;
			}
			if (intact) {
				result->out_of_order += (long)k <= last;
				last = k;
				result->units++;
			}
			if (intact && k == UNITS - 1)
				break; /* keep the last unit held */
			CHECK_EQ(ringbuffer_put_unit(&reader, &unit), 0);
			rc = ringbuffer_get_next_unit(&reader, &unit);
		} else if (rc == RINGBUFFER_ENODATA) {
			sched_yield();
			rc = ringbuffer_get_next_unit(&reader, &unit);
		} else if (rc == RINGBUFFER_ESTALE) {
			result->resyncs++;
			rc = ringbuffer_get_latest_unit(&reader, &unit);
		} else {
			CHECK_EQ(rc, 0);
			return NULL;
		}
	}
	atomic_fetch_add(&readers_done, 1);
	for (int i = 0; i < 1000 && !atomic_load(&destroyed); i++)
		usleep(10 * 1000);
	CHECK_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_EDESTROYED);
	CHECK_EQ(ringbuffer_get_latest_unit(&reader, &unit), RINGBUFFER_EDESTROYED);
	CHECK_EQ(ringbuffer_put_unit(&reader, &unit), 0); /* the held unit goes back */
	CHECK_EQ(ringbuffer_detach(&reader), 0);	  /* the last one frees the buffer */
	return NULL;
}

static void ring_buffer_between_threads(void)
{
	ringbuffer *rb = ringbuffer_create(KEY, 64 * 1024, 64);
	CHECK_REQUIRE(rb != NULL);
	CHECK_EQ(ringbuffer_create(KEY, 1024, 4) == NULL, 1); /* the key is taken */
	CHECK_EQ(ringbuffer_register_push_cb(rb, count_push, NULL), 0);

	pthread_t readers[READERS], producer;
	struct reader_result results[READERS];
	memset(results, 0, sizeof(results));
	results[0].stall = 1;
	for (int i = 0; i < READERS; i++)
		CHECK_REQUIRE(pthread_create(&readers[i], NULL, read_units, &results[i]) == 0);
	CHECK_REQUIRE(pthread_create(&producer, NULL, produce, rb) == 0);
	pthread_join(producer, NULL);
	for (int i = 0; i < READERS; i++) {
		pthread_join(readers[i], NULL);
		CHECK(results[i].units >= 1);
		CHECK_EQ(results[i].out_of_order, 0);
		printf("    reader %d: %d units, %d catch-ups, %d holds lapped\n", i,
		       results[i].units, results[i].resyncs, results[i].lapped_holds);
	}
	CHECK(results[0].lapped_holds >= 1);
	CHECK_EQ(atomic_load(&pushes_seen), UNITS);
	/* the key is free again once destroyed */
	ringbuffer *again = ringbuffer_create(KEY, 1024, 4);
	CHECK(again != NULL);
	CHECK_EQ(ringbuffer_destroy(again), 0);
}

static void ring_buffer_refusals(void)
{
	CHECK(ringbuffer_create(1, 0, 4) == NULL);
	CHECK(ringbuffer_create(1, 1024, 0) == NULL);
	CHECK(ringbuffer_create(1, 1024, 65536) == NULL);
	ringbuffer_reader reader;
	CHECK_EQ(ringbuffer_attach(12345, &reader), -1);
	ringbuffer *rb = ringbuffer_create(1, 1024, 4);
	CHECK_REQUIRE(rb != NULL);
	ringbuffer_empty_buffer buf;
	CHECK_EQ(ringbuffer_get_empty_buffer(rb, 2048, &buf), RINGBUFFER_ENOSPACE);
	CHECK_EQ(ringbuffer_get_empty_buffer(rb, 0, &buf), RINGBUFFER_EINVAL);
	CHECK_EQ(ringbuffer_attach(1, &reader), 0);
	ringbuffer_unit unit;
	CHECK_EQ(ringbuffer_get_latest_unit(&reader, &unit), RINGBUFFER_ESTALE);
	CHECK_EQ(ringbuffer_detach(&reader), 0);
	CHECK_EQ(ringbuffer_destroy(rb), 0);
}

/* ---- PCM ---- */

static void pcm_halving_and_doubling(void)
{
	int16_t half[5] = {100, 200, -3, -4, 7};
	CHECK_EQ(audio_pcm_half_downsample(half, sizeof(half)), 5);
	CHECK_EQ(half[0], 150);
	CHECK_EQ(half[1], -3); /* -3.5 toward zero */
	CHECK_EQ(half[2], 7);  /* the lone last sample */
	CHECK_EQ(audio_pcm_half_downsample(NULL, 4), -1);

	/* the same stream doubled in one block and in two gives the same samples */
	enum { N = 64 };
	int16_t one[2 * N], two[2 * N], in[N];
	for (int i = 0; i < N; i++)
		in[i] = (int16_t)((i * 977) % 20000 - 10000);
	pcm_upsample_state s1, s2;
	CHECK_EQ(audio_pcm_double_upsample_init(&s1, sizeof(s1)), 0);
	CHECK_EQ(audio_pcm_double_upsample_init(&s2, sizeof(s2)), 0);
	memcpy(one, in, sizeof(in));
	CHECK_EQ(audio_pcm_double_upsample(one, sizeof(in), &s1), (int)(2 * sizeof(in)));
	int16_t block[N];
	for (int part = 0; part < 2; part++) {
		memcpy(block, in + part * N / 2, sizeof(in) / 2);
		CHECK_EQ(audio_pcm_double_upsample(block, sizeof(in) / 2, &s2), (int)sizeof(in));
		memcpy(two + part * N, block, sizeof(in));
	}
	CHECK_MEM(two, one, sizeof(one));
	/* a constant settles at the constant */
	int16_t dc[2 * N];
	pcm_upsample_state s3;
	audio_pcm_double_upsample_init(&s3, sizeof(s3));
	for (int i = 0; i < N; i++)
		dc[i] = 1000;
	audio_pcm_double_upsample(dc, sizeof(int16_t) * N, &s3);
	CHECK(dc[2 * N - 1] >= 990 && dc[2 * N - 1] <= 1010);
}

CHECK_CASES({"ring_buffer_between_threads", ring_buffer_between_threads},
	    {"ring_buffer_refusals", ring_buffer_refusals},
	    {"pcm_halving_and_doubling", pcm_halving_and_doubling})
