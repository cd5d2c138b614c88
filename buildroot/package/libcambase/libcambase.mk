################################################################################
#
# libcambase
#
################################################################################

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors

LIBCAMBASE_VERSION = $(CAMBASE_VERSION)
LIBCAMBASE_SITE = $(CAMBASE_SITE)
LIBCAMBASE_SITE_METHOD = local
LIBCAMBASE_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = $(CAMBASE_RSYNC_EXCLUSIONS)
LIBCAMBASE_LICENSE = MIT
LIBCAMBASE_LICENSE_FILES = LICENSES/MIT.txt
LIBCAMBASE_INSTALL_STAGING = YES
# Only the library: panstepctl and camd are packages of their own. Warnings
# stay warnings: a newer compiler must not break an image.
LIBCAMBASE_CONF_OPTS = \
	-DCAMBASE_WERROR=OFF \
	-DCAMBASE_BUILD_TESTS=OFF \
	-DCAMBASE_LIBC_CHECKS=OFF \
	-DCAMBASE_BUILD_DRIVER=OFF \
	-DCAMBASE_BUILD_TOOLS=OFF \
	-DCAMBASE_BUILD_EXAMPLES=OFF \
	-DCAMBASE_BUILD_BENCH=OFF

$(eval $(cmake-package))
