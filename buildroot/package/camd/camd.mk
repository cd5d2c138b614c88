################################################################################
#
# camd
#
################################################################################

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors

CAMD_VERSION = $(CAMBASE_VERSION)
CAMD_SITE = $(CAMBASE_SITE)
CAMD_SITE_METHOD = local
CAMD_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = $(CAMBASE_RSYNC_EXCLUSIONS)
CAMD_LICENSE = MIT
CAMD_LICENSE_FILES = LICENSES/MIT.txt
CAMD_SUBDIR = examples/camd
# Built against the installed library, through its CMake package in staging.
CAMD_DEPENDENCIES = libcambase

$(eval $(cmake-package))
