/*
 * Exercises the ring buffer and the PCM rate converters, checking the results against fixed
 * values. For the ring buffer, two units are pushed before a reader attaches by key, the reader
 * takes the newest and then follows the later ones, and the buffer is destroyed while the reader
 * is still attached. For PCM, ten samples are doubled and halved in the same array.
 */
#include "demo.h"

#include <cambase/audio_pcm.h>
#include <cambase/ringbuffer.h>

#include <stdio.h>
#include <string.h>

#define DEMO_KEY 0x4d45

static void *count_push(void *arg)
{
	(*(int *)arg)++;
	return NULL;
}

static int produce(ringbuffer *rb, const char *text)
{
	ringbuffer_empty_buffer eb;
	/* Counts the terminator, so units print as strings; text and terminator must fit the 64 bytes
	   requested below. */
	uint32_t len = (uint32_t)strlen(text) + 1;
	int rc = ringbuffer_get_empty_buffer(rb, 64, &eb);
	if (rc != 0)
		return rc;
	memcpy(eb.data, text, len);
	eb.length = len; /* push only what was written */
	return ringbuffer_push_unit(rb, &eb);
}

static int demo_ringbuffer(void)
{
	ringbuffer *rb = ringbuffer_create(DEMO_KEY, 4096, 8);
	ringbuffer_reader reader;
	ringbuffer_unit unit;
	int pushes = 0, ok = 1, rc;

	if (!rb)
		return 1;
	ringbuffer_register_push_cb(rb, count_push, &pushes);
	produce(rb, "frame 1 (I)");
	produce(rb, "frame 2 (P)");
	ringbuffer_attach(DEMO_KEY, &reader);

	rc = ringbuffer_get_latest_unit(&reader, &unit);
	printf("reader joins at the newest unit: %d \"%s\" (seq %u, slot %u)\n", rc,
	       rc == 0 ? (const char *)unit.data : "", (unsigned)reader.seq, (unsigned)unit.index);
	ok &= rc == 0 && reader.seq == 2;
	if (rc == 0)
		ringbuffer_put_unit(&reader, &unit);

	produce(rb, "frame 3 (P)");
	produce(rb, "frame 4 (P)");
	/* Each unit is put back before the next is fetched; the loop ends on the first nonzero code,
	   expected to be RINGBUFFER_ENODATA. */
	while ((rc = ringbuffer_get_next_unit(&reader, &unit)) == 0) {
		printf("next: \"%s\" (seq %u)\n", (const char *)unit.data, (unsigned)reader.seq);
		ringbuffer_put_unit(&reader, &unit);
	}
	printf("then %d: nothing newer; %d pushes seen by the push callback\n", rc, pushes);
	ok &= rc == RINGBUFFER_ENODATA && reader.seq == 4 && pushes == 4;

	ringbuffer_destroy(rb);
	rc = ringbuffer_get_latest_unit(&reader, &unit);
	printf("after destroy the reader gets %d; its detach frees the buffer\n", rc);
	ok &= rc == RINGBUFFER_EDESTROYED;
	ringbuffer_detach(&reader);
	return ok ? 0 : 1;
}

static int demo_pcm(void)
{
	/* Room for the doubled output: ten samples in, twenty out, 40 bytes. */
	int16_t buf[20];
	pcm_upsample_state st;
	int i, len, ok;

	for (i = 0; i < 10; i++)
		buf[i] = 1000;
	audio_pcm_double_upsample_init(&st, sizeof st);
	len = audio_pcm_double_upsample(buf, 10 * 2, &st);
	printf("ten samples of 1000 at twice the rate (%d bytes):", len);
	for (i = 0; i < len / 2; i++)
		printf(" %d", buf[i]);
	printf("\n");
	ok = len == 40 && buf[0] == 13 && buf[19] == 1048;

	len = audio_pcm_half_downsample(buf, len);
	printf("and halved again (%d bytes):", len);
	for (i = 0; i < len / 2; i++)
		printf(" %d", buf[i]);
	printf("\n");
	return ok && len == 20 ? 0 : 1;
}

int demo_media(void)
{
	/* Bitwise or runs both parts even when one fails. */
	return demo_ringbuffer() | demo_pcm();
}
