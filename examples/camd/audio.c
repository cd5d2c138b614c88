// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Audio section: 20 ms of 8 kHz microphone samples doubled to 16 kHz for the encoder, in
 * place, and halved again. The upsampler's state carries the filter over from block to block.
 */
#include "camd.h"

#include <cambase/audio_pcm.h>

#include <stdint.h>
#include <stdio.h>

#define SAMPLES 160 /* 20 ms at 8 kHz */
#define LEVEL 1000

int camd_audio(void)
{
	int16_t buf[2 * SAMPLES]; /* the input, and room for the doubled output */
	pcm_upsample_state state;
	int i, len, settled, ok;

	camd_section("Audio: 8 kHz samples doubled to 16 kHz and halved again, in place");
	for (i = 0; i < SAMPLES; i++)
		buf[i] = LEVEL;
	audio_pcm_double_upsample_init(&state, sizeof(state)); /* once per stream */
	len = audio_pcm_double_upsample(buf, SAMPLES * 2, &state);

	/* The first output from which on every sample equals the last one. */
	for (settled = len / 2 - 1; settled > 0 && buf[settled - 1] == buf[len / 2 - 1]; settled--)
		;
	printf("%d samples of a steady %d became %d samples; the filter starts from silence, so "
	       "the first ones rise and ring:",
	       SAMPLES, LEVEL, len / 2);
	for (i = 0; i < 8; i++)
		printf(" %d", buf[i]);
	printf(" ...\nfrom sample %d on they stay at %d (the upsampler adds one unit to every "
	       "input)\n",
	       settled, buf[len / 2 - 1]);
	ok = len == 4 * SAMPLES && buf[len / 2 - 1] == LEVEL + 1;

	len = audio_pcm_half_downsample(buf, len);
	printf("halved again: %d samples, the last one %d\n", len / 2, buf[len / 2 - 1]);
	ok &= len == 2 * SAMPLES && buf[len / 2 - 1] == LEVEL + 1;
	return ok ? 0 : -1;
}
