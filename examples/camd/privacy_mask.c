// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The cambase authors
/*
 * Region section: a privacy mask drawn on the picture must follow the picture when the
 * camera hangs turned (ceiling mount). Coordinates run 0..10000 whatever the resolution.
 */
#include "camd.h"

#include <cambase/region.h>

#include <stdio.h>

int camd_privacy_mask(void)
{
	int x = 1000, y = 2000, w = 3000, h = 4000, ok;

	camd_section("Regions: a privacy mask follows the picture when the camera hangs turned");
	printf("mask drawn on the upright picture: x %d, y %d, width %d, height %d\n", x, y, w, h);
	rotate_xy_width_height(2, &x, &y, &w, &h, 0);
	printf("on the picture turned upside down: x %d, y %d, width %d, height %d\n", x, y, w, h);
	ok = x == 6000 && y == 4000 && w == 3000 && h == 4000;
	rotate_xy_width_height(0, &x, &y, &w, &h, 0);
	printf("a quarter turn further: x %d, y %d, width %d, height %d\n", x, y, w, h);
	ok &= x == 2000 && y == 6000 && w == 4000 && h == 3000;
	rotate_xy_width_height(0, &x, &y, &w, &h, 1); /* the inverse flag undoes a turn */
	printf("and back with the inverse flag: x %d, y %d, width %d, height %d\n", x, y, w, h);
	ok &= x == 6000 && y == 4000 && w == 3000 && h == 4000;
	ok &= !is_valid_quadrangle(0, 0, 10000, 0, 10000, 10000, 0, 10001);
	printf("a mask with a corner at y 10001 (beyond 0..10000) is refused by "
	       "is_valid_quadrangle\n");
	return ok ? 0 : -1;
}
