// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Ring buffer section: an encoder thread hands frames to two reader threads through a keyed
 * ring buffer, without copying.
 *
 * - The encoder creates the buffer and is its only producer: it reserves room, writes a frame
 *   in place and pushes it; at the end it destroys the buffer.
 * - The recorder stores every frame: it starts at the newest one and then takes each next
 *   frame in order (ringbuffer_get_next_unit).
 * - The live view only wants the newest frame (ringbuffer_get_latest_unit) and is slow, so it
 *   skips frames.
 * Readers find the buffer by its key alone and read each frame where it lies. The buffer has
 * no blocking get: readers wait on a condition variable that the push callback signals.
 *
 * The stream starts when both readers wait for a first frame (the buffer's latest callback
 * counts them) and the encoder holds its frame clock until both have the first key frame, so
 * the recorder's recording begins at frame 1 on every run.
 */
#include "camd.h"

#include <cambase/bytes.h>
#include <cambase/ringbuffer.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define VIDEO_KEY 0x76696430 /* "vid0" */
#define AREA_BYTES (32 * 1024)
#define SLOTS 16 /* more than the frames pushed while a reader holds one */
#define FRAMES 12
#define KEY_FRAME_EVERY 6
#define KEY_FRAME_BYTES 2400
#define FRAME_BYTES 600
#define FRAME_MS 40	 /* 25 frames a second */
#define LIVE_VIEW_MS 100 /* the live view's time per frame */
#define WAIT_MS 5000

/* A frame: this header, then payload bytes whose CRC-16 the header carries. */
struct frame_header {
	uint32_t number;
	uint16_t payload;
	uint16_t crc;
	char type; /* 'I' key frame, 'P' */
	uint8_t last;
};

/* What the encoder and the readers share besides the buffer's key: counts they wait for. */
struct stream {
	struct notice pushes;	    /* frames pushed (push callback) */
	struct notice key_requests; /* readers that found no frame yet (latest callback) */
	struct notice joined;	    /* readers that hold their first frame */
	struct notice finished;	    /* readers that have taken the last frame */
	struct notice destroyed;    /* raised once the encoder has destroyed the buffer */
	unsigned dropped;	    /* frames the encoder found no room for (encoder only) */
};

struct reader_report {
	unsigned frames, bad; /* frames taken; frames whose bytes did not check */
	uint32_t first, last; /* frame numbers */
	unsigned resyncs;     /* RINGBUFFER_ESTALE: lapped, caught up with the newest */
	int end_code;	      /* what a get returned after the encoder had destroyed the buffer */
};

static struct stream stream;

/* Push callback: on the encoder's thread, with the buffer's lock held; short, no buffer calls. */
static void *on_push(void *unused)
{
	(void)unused;
	notice_raise(&stream.pushes);
	return NULL;
}

/* Latest callback: on a reader's thread when it asked for the newest frame and there was none. */
static void *on_key_frame_request(void *unused)
{
	(void)unused;
	notice_raise(&stream.key_requests);
	return NULL;
}

/* ---- encoder ---- */

static int encode_frame(ringbuffer *rb, uint32_t number)
{
	const int key = number % KEY_FRAME_EVERY == 1;
	const uint16_t payload = key ? KEY_FRAME_BYTES : FRAME_BYTES;
	struct frame_header h;
	ringbuffer_empty_buffer room;
	uint16_t i;

	if (ringbuffer_get_empty_buffer(rb, (uint32_t)(sizeof(h) + payload), &room) != 0)
		return -1;
	/* The frame is written straight into the buffer's area. */
	for (i = 0; i < payload; i++)
		room.data[sizeof(h) + i] = (uint8_t)(number * 31 + i);
	memset(&h, 0, sizeof(h));
	h.number = number;
	h.payload = payload;
	h.crc = (uint16_t)crc16(room.data + sizeof(h), payload);
	h.type = key ? 'I' : 'P';
	h.last = number == FRAMES;
	memcpy(room.data, &h, sizeof(h)); /* units need not be aligned: copy the header */
	room.length = (uint32_t)(sizeof(h) + payload);
	return ringbuffer_push_unit(rb, &room);
}

static void sleep_ms(long ms)
{
	struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};

	nanosleep(&t, NULL);
}

static void *encoder(void *arg)
{
	ringbuffer *rb = arg;
	uint32_t n;

	if (notice_wait(&stream.key_requests, 2, WAIT_MS) == 0 && encode_frame(rb, 1) == 0 &&
	    notice_wait(&stream.joined, 2, WAIT_MS) == 0)
		for (n = 2; n <= FRAMES; n++) {
			sleep_ms(FRAME_MS);
			if (encode_frame(rb, n) != 0)
				stream.dropped++;
		}
	notice_wait(&stream.finished, 2, WAIT_MS);
	ringbuffer_destroy(rb);
	notice_raise(&stream.destroyed);
	return NULL;
}

/* ---- readers ---- */

/* Checks a frame where it lies in the buffer and notes it; 1 for the last frame. */
static int take_frame(const ringbuffer_unit *u, struct reader_report *r)
{
	struct frame_header h;

	memcpy(&h, u->data, sizeof(h));
	if (u->length != sizeof(h) + h.payload || crc16(u->data + sizeof(h), h.payload) != h.crc)
		r->bad++;
	if (r->frames++ == 0)
		r->first = h.number;
	r->last = h.number;
	return h.last;
}

/* Attaches and waits for the first frame, which the reader then holds: 0 or -1. */
static int join(ringbuffer_reader *reader, ringbuffer_unit *u)
{
	unsigned seen = notice_count(&stream.pushes);
	int rc;

	if (ringbuffer_attach(VIDEO_KEY, reader) != 0)
		return -1;
	/* No frame yet: RINGBUFFER_ESTALE, and the latest callback has told the encoder. */
	while ((rc = ringbuffer_get_latest_unit(reader, u)) == RINGBUFFER_ESTALE) {
		if (notice_wait(&stream.pushes, seen + 1, WAIT_MS) != 0)
			break;
		seen = notice_count(&stream.pushes);
	}
	if (rc != 0) {
		ringbuffer_detach(reader);
		return -1;
	}
	notice_raise(&stream.joined);
	return 0;
}

/* After the last frame: the next get tells that the encoder has destroyed the buffer. */
static void leave(ringbuffer_reader *reader, struct reader_report *r)
{
	ringbuffer_unit u;

	notice_raise(&stream.finished);
	notice_wait(&stream.destroyed, 1, WAIT_MS);
	r->end_code = ringbuffer_get_next_unit(reader, &u);
	ringbuffer_detach(reader); /* the last detach frees the destroyed buffer */
}

/*
 * A reader's way to its next frame once it has put the last one back: 0 when it holds the
 * next one. seen is the push count from before it took the last frame.
 */
typedef int (*next_frame_fn)(ringbuffer_reader *reader, ringbuffer_unit *u, struct reader_report *r,
			     unsigned seen);

/* The recorder: the frame after the reader's, waiting for the encoder while there is none yet. */
static int following_frame(ringbuffer_reader *reader, ringbuffer_unit *u, struct reader_report *r,
			   unsigned seen)
{
	(void)seen; /* it counts again before each try */
	for (;;) {
		const unsigned pushes = notice_count(&stream.pushes);
		int rc = ringbuffer_get_next_unit(reader, u);

		if (rc == RINGBUFFER_ESTALE) {
			/* Lapped or withdrawn (the buffer is sized so that it is not): catch up. */
			r->resyncs++;
			rc = ringbuffer_get_latest_unit(reader, u);
		}
		if (rc != RINGBUFFER_ENODATA ||
		    notice_wait(&stream.pushes, pushes + 1, WAIT_MS) != 0)
			return rc;
	}
}

/* The live view: shows its frame, then takes the newest one pushed since it took it. */
static int newest_frame(ringbuffer_reader *reader, ringbuffer_unit *u, struct reader_report *r,
			unsigned seen)
{
	(void)r;
	sleep_ms(LIVE_VIEW_MS); /* showing the frame; the encoder goes on meanwhile */
	if (notice_wait(&stream.pushes, seen + 1, WAIT_MS) != 0)
		return -1;
	return ringbuffer_get_latest_unit(reader, u);
}

/* A reader from its first frame to the last, then to the buffer's end. */
static void read_stream(struct reader_report *r, next_frame_fn next)
{
	ringbuffer_reader reader;
	ringbuffer_unit u;

	if (join(&reader, &u) != 0)
		return;
	for (;;) {
		unsigned seen = notice_count(&stream.pushes);
		int last = take_frame(&u, r);

		ringbuffer_put_unit(&reader, &u); /* one put for every successful get */
		if (last || next(&reader, &u, r, seen) != 0)
			break;
	}
	leave(&reader, r);
}

static void *recorder(void *arg)
{
	read_stream(arg, following_frame);
	return NULL;
}

static void *live_view(void *arg)
{
	read_stream(arg, newest_frame);
	return NULL;
}

static int checked(const struct reader_report *r)
{
	return r->bad == 0 && r->first == 1 && r->last == FRAMES &&
	       r->end_code == RINGBUFFER_EDESTROYED;
}

int camd_frames(void)
{
	struct reader_report rec = {0, 0, 0, 0, 0, 0}, live = {0, 0, 0, 0, 0, 0};
	struct notice *counts[] = {&stream.pushes, &stream.key_requests, &stream.joined,
				   &stream.finished, &stream.destroyed};
	pthread_t threads[3];
	ringbuffer *rb;
	size_t i;
	int ok;

	camd_section(
	    "Ring buffer: an encoder thread hands frames to two reader threads, no copies");
	for (i = 0; i < sizeof(counts) / sizeof(counts[0]); i++)
		notice_init(counts[i]);
	rb = ringbuffer_create(VIDEO_KEY, AREA_BYTES, SLOTS);
	if (!rb)
		return -1;
	ringbuffer_register_push_cb(rb, on_push, NULL);
	ringbuffer_register_latest_cb(rb, on_key_frame_request, NULL);
	printf("encoder: %d frames at %d a second, a key frame every %d, into a buffer of %d KiB "
	       "and %d slots under key 0x%x\n",
	       FRAMES, 1000 / FRAME_MS, KEY_FRAME_EVERY, AREA_BYTES / 1024, SLOTS, VIDEO_KEY);

	pthread_create(&threads[0], NULL, recorder, &rec);
	pthread_create(&threads[1], NULL, live_view, &live);
	pthread_create(&threads[2], NULL, encoder, rb);
	for (i = 0; i < 3; i++)
		pthread_join(threads[i], NULL);

	printf("both readers asked before the first frame: RINGBUFFER_ESTALE, and the buffer's "
	       "latest callback asked the encoder for a key frame (%u requests)\n",
	       notice_count(&stream.key_requests));
	printf("recorder (every frame in order): %u frames, frame %u to frame %u%s\n", rec.frames,
	       (unsigned)rec.first, (unsigned)rec.last,
	       rec.bad ? ", SOME FAILED THEIR CHECK" : ", each checked in place by its CRC-16");
	printf("live view (only the newest frame, %d ms each): frame %u to frame %u, skipping the "
	       "frames it was too slow for%s\n",
	       LIVE_VIEW_MS, (unsigned)live.first, (unsigned)live.last,
	       live.bad ? ", SOME FAILED THEIR CHECK" : "");
	printf("after the encoder's ringbuffer_destroy: the recorder's next get returned %s, the "
	       "live view's %s; the last detach freed the buffer\n",
	       ringbuffer_result_name(rec.end_code), ringbuffer_result_name(live.end_code));

	ok = checked(&rec) && checked(&live) && rec.frames == FRAMES && rec.resyncs == 0 &&
	     stream.dropped == 0 && notice_count(&stream.key_requests) == 2;
	for (i = 0; i < sizeof(counts) / sizeof(counts[0]); i++)
		notice_destroy(counts[i]);
	return ok ? 0 : -1;
}
