################################################################################
#
# ptzd
#
################################################################################

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors

PTZD_VERSION = $(CAMBASE_VERSION)
PTZD_SITE = $(CAMBASE_SITE)
PTZD_SITE_METHOD = local
PTZD_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = $(CAMBASE_RSYNC_EXCLUSIONS)
# With the driver's arithmetic (driver/core/motor_model.c, motor_ramp.c:
# GPL-2.0-only OR MIT), taken under MIT.
PTZD_LICENSE = MIT
PTZD_LICENSE_FILES = LICENSES/MIT.txt
# Built against the installed library (its CMake package in staging), with
# the driver's header and arithmetic and panstepctl's planning from the
# project's tree.
PTZD_SUBDIR = examples/ptzd
PTZD_DEPENDENCIES = libcambase

# CMake installs /etc/ptzd/presets; BusyBox init starts the daemon
define PTZD_INSTALL_INIT_SYSV
	$(INSTALL) -D -m 0755 $(PTZD_PKGDIR)/S60ptzd \
		$(TARGET_DIR)/etc/init.d/S60ptzd
endef

$(eval $(cmake-package))
