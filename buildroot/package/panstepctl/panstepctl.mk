################################################################################
#
# panstepctl
#
################################################################################

# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors

PANSTEPCTL_VERSION = $(CAMBASE_VERSION)
PANSTEPCTL_SITE = $(CAMBASE_SITE)
PANSTEPCTL_SITE_METHOD = local
PANSTEPCTL_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = $(CAMBASE_RSYNC_EXCLUSIONS)
# With the driver's arithmetic (driver/core/motor_model.c, motor_ramp.c:
# GPL-2.0-only OR MIT), taken under MIT.
PANSTEPCTL_LICENSE = MIT
PANSTEPCTL_LICENSE_FILES = LICENSES/MIT.txt

define PANSTEPCTL_BUILD_CMDS
	$(TARGET_MAKE_ENV) $(MAKE) -C $(@D)/tools/panstepctl REPO=$(@D) \
		CC="$(TARGET_CC)" CFLAGS="$(TARGET_CFLAGS)" \
		LDFLAGS="$(TARGET_LDFLAGS)" CAMBASE_WERROR=0
endef

define PANSTEPCTL_INSTALL_TARGET_CMDS
	$(INSTALL) -D -m 0755 $(@D)/tools/panstepctl/panstepctl \
		$(TARGET_DIR)/usr/bin/panstepctl
endef

$(eval $(generic-package))
