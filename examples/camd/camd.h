/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * camd: an example daemon on libcambase, the way a daemon on the camera uses the library.
 *
 * One thread runs the "inetd" event loop and with it every timer and socket callback of the
 * daemon; host names are resolved on that loop; an encoder thread hands frames to reader
 * threads through a ring buffer; the arming schedule, GB2312 text, privacy masks, audio and
 * network settings are handled with the library's stateless helpers. Each section of the
 * demo is one source file with one entry point; main.c runs them in turn.
 */
#ifndef CAMD_H
#define CAMD_H

#include <pthread.h>
#include <stddef.h>

/* The sections. Each prints what it shows and returns 0 when everything behaved. */
int camd_event_loop(void);
int camd_dns(void);
int camd_frames(void);
int camd_schedule(void);
int camd_text(void);
int camd_privacy_mask(void);
int camd_audio(void);
int camd_settings(void);

/* Prints the heading of a section: one plain line of what it shows. */
void camd_section(const char *what);

/*
 * loop.c: sets up the registry (inet_init) and runs inet_start_loop on a thread of its own.
 * Call once, before any other thread is started. 0 or -1.
 */
int camd_loop_start(void);

/*
 * private_net.c (demo only): moves the process into a network namespace of its own with
 * nothing but loopback. 0, or -1 with the reason in why.
 */
int private_net_enter(char *why, size_t size);
/* 1 when lo is the only network interface this process sees; else 0, the others in why. */
int private_net_only_loopback(char *why, size_t size);

/* dns_responder.c: the demo's own DNS server on 127.0.0.1:53, served by the loop. */
int dns_responder_start(void);
void dns_responder_stop(void);
unsigned dns_responder_answered(void);

/*
 * notice.c: a count one thread raises and another waits for. Callbacks on the loop thread use
 * it to hand results to the daemon's main thread.
 */
struct notice {
	pthread_mutex_t lock;
	pthread_cond_t raised;
	unsigned count;
};
void notice_init(struct notice *n);
void notice_destroy(struct notice *n);
void notice_raise(struct notice *n);
/* Waits until the count reaches at least count: 0, or -1 after timeout_ms milliseconds. */
int notice_wait(struct notice *n, unsigned count, int timeout_ms);
unsigned notice_count(struct notice *n);

/* names.c: the names of the library's result codes, for messages. */
const char *ringbuffer_result_name(int code);
const char *dns_error_name(int code);

#endif
