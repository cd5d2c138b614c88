/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Keyed zero-copy ring buffer: one producer hands variable-length units of bytes to any number
 * of readers in the same process. Producer and readers share only the buffer's integer key.
 *
 * Producer: ringbuffer_create once; for each unit ringbuffer_get_empty_buffer, write at most
 * `length` bytes at `data`, ringbuffer_push_unit with the same record (lowering `length` to the
 * bytes written is allowed); ringbuffer_destroy after the last push. One producer per buffer:
 * reservations are not recorded, so two producers would be handed the same region.
 *
 * Reader: ringbuffer_attach; ringbuffer_get_latest_unit to start or to catch up, then
 * ringbuffer_get_next_unit for each following unit; every successful get (including a repeated
 * ringbuffer_get_current_unit) is matched by one ringbuffer_put_unit with the record it
 * filled; ringbuffer_detach at the end. Units are read in place: the record points into the
 * buffer's data area.
 *
 * HOLDS ARE COUNTED PER SLOT, NOT PER UNIT. A get marks the descriptor slot the unit lies in,
 * and reservations steer around the bytes of whatever unit a held slot describes *now*. Each
 * push rewrites the slot after the newest one, held or not. So a reader that keeps a unit
 * while `unit_count` further units are pushed loses its protection: the unit's slot then
 * describes a newer unit (which the hold protects instead) and the old bytes may be
 * overwritten while the reader still has the pointer. Afterwards ringbuffer_get_current_unit
 * tells whether the slot still describes the unit (0, a get that needs its own put) or not
 * (-10088).
 *
 * Sizing: give the buffer more slots than units are pushed during the longest hold, that is at
 * least (longest hold time x highest unit rate) + 1, and a data area for the units a slow
 * reader may still want plus everything readers hold at once. A small area shows as -10089 at
 * the producer or -10088 at slow readers (who resynchronise with ringbuffer_get_latest_unit);
 * too few slots can show as changed bytes in a unit held too long.
 *
 * All operations may be called from any thread. Push callbacks run on the producer's thread
 * with the buffer's lock held and must not call operations of the same buffer. Latest
 * callbacks run on the reader's thread without the lock and may call anything, including
 * (un)registering callbacks.
 */
#ifndef CAMBASE_RINGBUFFER_H
#define CAMBASE_RINGBUFFER_H

#include <cambase/export.h>
#include <cambase/list.h>

#include <pthread.h>
#include <stddef.h> /* offsetof, for list_entry */
#include <stdint.h>

CAMBASE_BEGIN_DECLS

/* Result codes of the ring buffer operations. */
#define RINGBUFFER_EINVAL (-10086)     /* bad argument */
#define RINGBUFFER_ENODATA (-10087)    /* the reader already has the newest unit */
#define RINGBUFFER_ESTALE (-10088)     /* the wanted unit is gone (lapped, withdrawn, none yet) */
#define RINGBUFFER_ENOSPACE (-10089)   /* no region of that length avoids the held units */
#define RINGBUFFER_EDESTROYED (-10090) /* the buffer has been destroyed */

/* Sequence numbers run modulo this value: after 2147483646 comes 0. */
#define RINGBUFFER_SEQ_MODULUS 2147483647u
/* Largest number of slots a buffer can have. */
#define RINGBUFFER_MAX_UNITS 65535u

/* A callback gets back the argument it was registered with; its result is ignored. */
typedef void *(*ringbuffer_cb)(void *arg);

/* Descriptor of one unit in the data area. */
typedef struct ringbuffer_slot {
	uint16_t valid;	 /* 1 while the slot describes a unit whose bytes are intact */
	uint16_t holds;	 /* gets of this slot not yet matched by a put */
	uint32_t offset; /* where the unit starts in the data area */
	uint32_t length; /* its length in bytes */
	uint32_t seq;	 /* its sequence number */
	int32_t time;	 /* wall-clock seconds of the push */
} ringbuffer_slot;

/* One callback registration. */
typedef struct ringbuffer_cb_node {
	struct list_head list;
	ringbuffer_cb fn;
	void *arg;
} ringbuffer_cb_node;

/*
 * The buffer object, shown so its state can be inspected; only the library changes it, under
 * its locks. The descriptor table is the last member and has `unit_count` entries.
 */
typedef struct ringbuffer {
	struct list_head list; /* link in the process-wide registry */
	uint8_t *data;	       /* the data area, `size` bytes */
	uint32_t size;
	pthread_mutex_t lock; /* slots, write_index, both callback lists */
	struct list_head push_cbs;
	struct list_head latest_cbs;
	int32_t key;
	int32_t readers;      /* attached readers (registry lock) */
	uint16_t write_index; /* slot of the newest unit */
	uint16_t unit_count;
	uint16_t alive;		 /* 1 until ringbuffer_destroy */
	uint16_t latest_walkers; /* readers walking latest_cbs (fills the padding) */
	/* A flexible array member is C99; C++ compilers accept it as an extension. */
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
	ringbuffer_slot slots[];
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
} ringbuffer;

/* A reader's position, filled by ringbuffer_attach. */
typedef struct ringbuffer_reader {
	ringbuffer *rb;
	uint32_t seq;	/* sequence number of the unit last taken, 0 after attach */
	uint16_t index; /* slot of that unit, 0 after attach */
} ringbuffer_reader;

/* A unit handed to a reader; give it back with ringbuffer_put_unit. */
typedef struct ringbuffer_unit {
	uint32_t length;
	uint8_t *data; /* inside the data area */
	int32_t time;
	uint16_t index;
} ringbuffer_unit;

/* A region reserved by the producer. */
typedef struct ringbuffer_empty_buffer {
	uint8_t *data;
	uint32_t length;
	uint32_t offset;
} ringbuffer_empty_buffer;

/*
 * Creates and registers a buffer of `size` bytes with `unit_count` slots (1 to 65535). NULL
 * for a size or count of 0, a count above 65535, a key already registered, or no memory.
 */
CAMBASE_API ringbuffer *ringbuffer_create(int32_t key, uint32_t size, uint32_t unit_count);
/*
 * Unregisters the buffer (its key may be created again at once) and frees it, or leaves
 * freeing to the last ringbuffer_detach when readers are attached; their gets then return
 * -10090, their puts still work. Registrations are freed with the buffer. NULL: 0.
 */
CAMBASE_API int ringbuffer_destroy(ringbuffer *rb);

/*
 * Callback registration: 0, or -1 for a NULL buffer or function, a function already in that
 * list (whatever its argument), no memory, or removing a function that is not registered.
 * Callbacks run newest registration first.
 */
CAMBASE_API int ringbuffer_register_push_cb(ringbuffer *rb, ringbuffer_cb fn, void *arg);
CAMBASE_API int ringbuffer_unregister_push_cb(ringbuffer *rb, ringbuffer_cb fn);
CAMBASE_API int ringbuffer_register_latest_cb(ringbuffer *rb, ringbuffer_cb fn, void *arg);
CAMBASE_API int ringbuffer_unregister_latest_cb(ringbuffer *rb, ringbuffer_cb fn);

/*
 * Reserves `len` contiguous bytes after the newest unit, wrapping to offset 0 at most once and
 * stepping over held units; units whose bytes the region covers are withdrawn. 0, -10086
 * (NULL buffer or record, len 0) or -10089 (len above the size, or no region fits; nothing
 * withdrawn).
 */
CAMBASE_API int ringbuffer_get_empty_buffer(ringbuffer *rb, uint32_t len,
					    ringbuffer_empty_buffer *buf);
/*
 * Publishes [offset, offset + length) of the record as the newest unit and runs the push
 * callbacks. 0 (also for a NULL buffer, which does nothing); -10086 for a NULL record or a
 * run outside the data area.
 */
CAMBASE_API int ringbuffer_push_unit(ringbuffer *rb, const ringbuffer_empty_buffer *buf);

/* Attaches to the buffer registered under key: 0, -1 (no such key) or -10086 (NULL record). */
CAMBASE_API int ringbuffer_attach(int32_t key, ringbuffer_reader *reader);
/*
 * Detaches (once per attach); frees a destroyed buffer when it was the last reader. Units still
 * held are not released. NULL: 0.
 */
CAMBASE_API int ringbuffer_detach(ringbuffer_reader *reader);

/*
 * The newest unit, moving the reader to it: 0, -10086, -10088 (no valid newest unit; every
 * latest callback has been called) or -10090.
 */
CAMBASE_API int ringbuffer_get_latest_unit(ringbuffer_reader *reader, ringbuffer_unit *unit);
/*
 * The unit after the reader's: 0, -10086, -10087 (reader has the newest), -10088 (lapped or
 * withdrawn: catch up with ringbuffer_get_latest_unit) or -10090.
 */
CAMBASE_API int ringbuffer_get_next_unit(ringbuffer_reader *reader, ringbuffer_unit *unit);
/* The reader's unit again: 0, -10086, -10088 (its slot moved on or it was withdrawn), -10090. */
CAMBASE_API int ringbuffer_get_current_unit(ringbuffer_reader *reader, ringbuffer_unit *unit);
/*
 * Gives back a unit filled by a get: 0, or -10086 for NULL arguments or a slot index out of
 * range. A put on a slot without an outstanding get changes nothing (the count stays at 0).
 */
CAMBASE_API int ringbuffer_put_unit(ringbuffer_reader *reader, const ringbuffer_unit *unit);

CAMBASE_END_DECLS

#endif
