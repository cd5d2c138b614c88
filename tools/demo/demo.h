#ifndef CAMBASE_DEMO_H
#define CAMBASE_DEMO_H

/* One section of the demo; returns 0 when everything it showed behaved. */
typedef int (*demo_fn)(void);

int demo_lists(void);
int demo_schedule(void);
int demo_net(void);
int demo_inet(void);
int demo_media(void);
int demo_charset(void);
int demo_dns(void);
/* Starts the event loop on a thread of its own, once per process (demo sections share it). */
int demo_inet_loop_start(void);

#endif
