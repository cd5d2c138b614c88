################################################################################
#
# steptrace
#
################################################################################

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors

STEPTRACE_VERSION = $(CAMBASE_VERSION)
STEPTRACE_SITE = $(CAMBASE_SITE)
STEPTRACE_SITE_METHOD = local
STEPTRACE_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = $(CAMBASE_RSYNC_EXCLUSIONS)
STEPTRACE_LICENSE = GPL-2.0-only
STEPTRACE_LICENSE_FILES = LICENSES/GPL-2.0-only.txt
STEPTRACE_MODULE_SUBDIRS = vm/modules
# The same compiler as panstep's.
STEPTRACE_MODULE_MAKE_OPTS = $(PANSTEP_MODULE_MAKE_OPTS)

$(eval $(kernel-module))
$(eval $(generic-package))

steptrace-legal-info: RSYNC_VCS_EXCLUSIONS += $(CAMBASE_RSYNC_EXCLUSIONS)
