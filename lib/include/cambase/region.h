/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/*
 * Region geometry in the picture's resolution-independent space: both axes run from 0 to
 * 10000 inclusive. Rectangles are (x, y, width, height) with (x, y) the corner nearest the
 * origin; shapes are lists of up to 16 points. The turn helpers map them between the unturned
 * and the turned picture, in place:
 *
 *   code 0: a quarter turn           x' = 10000 - y, y' = x
 *   code 1: the opposite quarter     x' = y,         y' = 10000 - x
 *   code 2: a half turn              x' = 10000 - x, y' = 10000 - y
 *
 * A non-zero inverse flag swaps codes 0 and 1, so the same code with the flag undoes the
 * turn; code 2 is its own inverse. Any other code changes nothing and is not an error.
 * Results are not clamped to the coordinate space. Bad arguments print a message naming the
 * function on standard output and return -1 without changing anything.
 */
#ifndef CAMBASE_REGION_H
#define CAMBASE_REGION_H

#include <cambase/export.h>

CAMBASE_BEGIN_DECLS

/* Largest coordinate on either axis. */
#define REGION_COORD_MAX 10000
/* Most points rotate_points turns at once. */
#define REGION_MAX_POINTS 16

/* 1 if low <= value <= high, else 0 (always 0 when low > high). */
CAMBASE_API int integer_in_range(int value, int low, int high);

/* 1 if the x and y of all four corners lie in 0..10000; nothing else about the shape counts. */
CAMBASE_API int is_valid_quadrangle(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);

/* Turns the rectangle in place; 0, or -1 when a pointer is NULL. */
CAMBASE_API int rotate_xy_width_height(int code, int *x, int *y, int *width, int *height,
				       int inverse);

/*
 * Turns the first n points of xs/ys (arrays of length entries) in place; the rest are not
 * touched. xs and ys may be the same array. 0, or -1 when an array is NULL, length <= 0, n is
 * not in 1..16, or length < n.
 */
CAMBASE_API int rotate_points(int code, int *xs, int *ys, int length, int n, int inverse);

CAMBASE_END_DECLS

#endif
