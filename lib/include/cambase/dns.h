/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Asynchronous IPv4 host-name resolver.
 *
 * Message layer: builds one A/IN query per host name, sends it to UDP port 53 of a server and
 * reads IPv4 addresses out of a reply. Query manager: runs lookups on the inet_ event loop,
 * keeps up to 8 addresses per request key for an hour and reports through callbacks.
 *
 * IPv4 addresses are 32-bit values in network byte order, exactly as inet_pton stores them.
 * A name is read up to its end or its first '/', so "host/path" queries "host".
 */
#ifndef CAMBASE_DNS_H
#define CAMBASE_DNS_H

#include <cambase/export.h>

#include <stdint.h>

CAMBASE_BEGIN_DECLS

/* ---- message layer ---- */

/* Size of the buffers a query is built in and a reply is read from. */
#define DNS_PACKET_MAX 1512

/*
 * Builds the query for name (taking the next message ID) and sends it with one sendto to
 * server:53 on the caller's socket fd. 0 when sendto succeeded; -1 when name is null or
 * empty, server is 0, fd is negative, the host part is longer than 254 characters or has a
 * label longer than 63 characters, or sendto failed.
 */
CAMBASE_API int send_dns_query_packet(const char *name, uint32_t server, int fd);

/*
 * Opens a non-blocking IPv4 datagram socket and sends the query for name on it. On success
 * stores the socket (now the caller's) in *fd_out and returns 0; on failure closes what it
 * opened, leaves *fd_out alone and returns -1.
 */
CAMBASE_API int dns_query_async(const char *name, uint32_t server, int *fd_out);

/* Length of the question section built for name: host-part length + 6; 0 for null/empty. */
CAMBASE_API int dns_query_field_length(const char *name);

/*
 * Address of the first type-A answer of reply, or 0 when there is none. question_len is the
 * dns_query_field_length of the name queried. reply must hold DNS_PACKET_MAX bytes (unused
 * bytes zero); nothing beyond them is read.
 */
CAMBASE_API uint32_t dns_query_ip(const void *reply, int question_len);

/*
 * Writes the addresses of the type-A answers of reply, in record order, into addrs (at most
 * max of them) and returns how many it wrote; 0 when there is none or max < 1. reply as for
 * dns_query_ip.
 */
CAMBASE_API int get_muti_ip_addr_from_response_pkt(const void *reply, int question_len,
						   uint32_t *addrs, int max);

/* ---- query manager ---- */

/* Error codes passed to a dns_fail_cb. */
#define DNS_ERR_NOMEM 1000
#define DNS_ERR_NO_SERVER 1001
#define DNS_ERR_PARAM 1002
#define DNS_ERR_RECV 1003
#define DNS_ERR_BAD_REPLY 1004
#define DNS_ERR_NO_ADDRESS 1005
#define DNS_ERR_TIMEOUT 1006
#define DNS_ERR_SEND 1007
#define DNS_ERR_ADD_SOCKET 1008
#define DNS_ERR_ADD_TIMER 1009

/*
 * Success: one address (never 0) and the requester's word, unchanged. Both callbacks run with
 * the resolver's lock held (on the loop thread also with the loop's): they may call the
 * resolver again, but must not wait for another thread that uses it.
 */
typedef void (*dns_ok_cb)(uint32_t address, unsigned long user_data);
/* Failure: the requester's word and one of the DNS_ERR_ codes. Runs as dns_ok_cb does. */
typedef void (*dns_fail_cb)(unsigned long user_data, int code);
/*
 * Server supplier: stores up to three server addresses (0: none) into the zeroed slots and
 * returns 0; any other result is a failure. Called with the resolver's lock held: it must not
 * wait on the resolver.
 */
typedef int (*get_dns_server_handle)(uint32_t *first, uint32_t *second, uint32_t *third);

/*
 * Once, after inet_init and before any other call below; adds the 300-second sweep. 0, or -1
 * when the sweep timer cannot be added (no memory); the resolver then stays uninitialised and
 * the call may be repeated.
 */
CAMBASE_API int dns_list_init(void);
/* Stores the supplier, replacing any earlier one; null removes it. 0. */
CAMBASE_API int register_get_dns_server_handle(get_dns_server_handle supplier);
/*
 * Asks for the address of name. Always 0; the outcome comes through one callback, either
 * from inside this call or later on the loop thread, unless the lookup is stopped or a later
 * request with the same key restarts it (that request's outcome then answers both). Records
 * are keyed by (name, ok_cb, fail_cb, user_data); names of 128 characters or more are refused
 * with DNS_ERR_PARAM. user_data is one word handed back unchanged; a pointer fits in it
 * (unsigned long is pointer-sized on every Linux ABI).
 */
CAMBASE_API int dns_query_start(const char *name, dns_ok_cb ok_cb, dns_fail_cb fail_cb,
				unsigned long user_data);
/* Ends the key's lookup without a report; the record keeps its table. 0, or -1 if no record. */
CAMBASE_API int dns_query_stop(const char *name, dns_ok_cb ok_cb, dns_fail_cb fail_cb,
			       unsigned long user_data);
/* Ends the key's lookup and frees its record. 0, or -1 if no record. */
CAMBASE_API int dns_query_free(const char *name, dns_ok_cb ok_cb, dns_fail_cb fail_cb,
			       unsigned long user_data);

CAMBASE_END_DECLS

#endif
