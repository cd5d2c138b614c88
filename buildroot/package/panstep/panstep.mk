################################################################################
#
# panstep
#
################################################################################

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors

PANSTEP_VERSION = $(CAMBASE_VERSION)
PANSTEP_SITE = $(CAMBASE_SITE)
PANSTEP_SITE_METHOD = local
PANSTEP_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = $(CAMBASE_RSYNC_EXCLUSIONS)
PANSTEP_LICENSE = GPL-2.0-only
PANSTEP_LICENSE_FILES = LICENSES/GPL-2.0-only.txt
PANSTEP_MODULE_SUBDIRS = driver
# Warnings stay warnings: a newer compiler must not break an image.
PANSTEP_MODULE_MAKE_OPTS = CAMBASE_WERROR=0

PANSTEP_KERNEL_CROSS = $(call qstrip,$(BR2_PACKAGE_PANSTEP_KERNEL_CROSS_COMPILE))
ifneq ($(PANSTEP_KERNEL_CROSS),)
# An ARM kernel probes -march before it adds -msoft-float: a hard-float
# compiler passes that probe only with the float ABI on its command line.
PANSTEP_MODULE_MAKE_OPTS += \
	CROSS_COMPILE="$(PANSTEP_KERNEL_CROSS)" \
	CC="$(PANSTEP_KERNEL_CROSS)gcc $(if $(BR2_arm),-mfloat-abi=soft)"
endif

$(eval $(kernel-module))
$(eval $(generic-package))
