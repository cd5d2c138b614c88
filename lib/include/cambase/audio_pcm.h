/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Sample-rate halving and doubling of mono 16-bit PCM (platform byte order), in place. Lengths
 * are in bytes. No allocation, no output, integer arithmetic only; safe from any thread as long
 * as one upsampler state serves one stream at a time.
 */
#ifndef CAMBASE_AUDIO_PCM_H
#define CAMBASE_AUDIO_PCM_H

#include <cambase/export.h>

#include <stdint.h>

CAMBASE_BEGIN_DECLS

/*
 * Filter memory of one upsampled stream (32 bytes). Words 0-3: the odd-output branch (previous
 * scaled input, then the previous outputs of its three sections); words 4-7: the same for the
 * even-output branch.
 */
typedef struct pcm_upsample_state {
	int32_t word[8];
} pcm_upsample_state;

/*
 * Halves the rate: output sample k = (input 2k + input 2k+1) / 2, rounded toward zero, written
 * over the start of buf. Returns len / 2, or -1 for a NULL buffer or len <= 0. A lone last
 * sample (len / 2 odd) has no partner and is passed through unchanged; an odd last byte is
 * ignored.
 */
CAMBASE_API int audio_pcm_half_downsample(void *buf, int len);

/* Zeroes size bytes of a stream's state before its first block: 0, or -1 (NULL, size <= 0). */
CAMBASE_API int audio_pcm_double_upsample_init(void *state, int size);

/*
 * Doubles the rate with a polyphase half-band filter. buf holds 2 * len bytes: the input in
 * the first len, room for the output after it; the 2 * len output bytes start at buf. The
 * state carries the filter memory between blocks, so blocks of whole samples give the same
 * output as one call. Returns 2 * len, or -1 for a NULL buffer or state, len <= 0 or a len
 * whose double does not fit in an int. With an odd len the last byte is not a sample: it is
 * copied along but not filtered, and the last two bytes of the result are not output samples.
 */
CAMBASE_API int audio_pcm_double_upsample(void *buf, int len, pcm_upsample_state *state);

CAMBASE_END_DECLS

#endif
