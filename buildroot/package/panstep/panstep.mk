################################################################################
#
# panstep
#
################################################################################

PANSTEP_SITE = $(CAMBASE_SITE)
PANSTEP_SITE_METHOD = local
PANSTEP_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = $(CAMBASE_RSYNC_EXCLUSIONS)
PANSTEP_LICENSE = GPL-2.0
PANSTEP_MODULE_SUBDIRS = driver

ifeq ($(BR2_LINUX_KERNEL),y)
$(eval $(kernel-module))
else
PANSTEP_KERNEL_DIR = $(call qstrip,$(BR2_PACKAGE_PANSTEP_KERNEL_DIR))
ifeq ($(BR2_PACKAGE_PANSTEP)$(PANSTEP_KERNEL_DIR),y)
$(error panstep needs BR2_LINUX_KERNEL or BR2_PACKAGE_PANSTEP_KERNEL_DIR)
endif
PANSTEP_KERNEL_CROSS = $(or $(call qstrip,$(BR2_PACKAGE_PANSTEP_KERNEL_CROSS_COMPILE)),$(TARGET_CROSS))
# An ARM kernel probes -march before it adds -msoft-float: a hard-float
# compiler passes that probe only with the float ABI on its command line.
PANSTEP_KERNEL_CC = $(PANSTEP_KERNEL_CROSS)gcc $(if $(BR2_arm),-mfloat-abi=soft)

define PANSTEP_BUILD_CMDS
	$(TARGET_MAKE_ENV) $(MAKE) -C $(PANSTEP_KERNEL_DIR) ARCH=$(KERNEL_ARCH) \
		CROSS_COMPILE="$(PANSTEP_KERNEL_CROSS)" CC="$(PANSTEP_KERNEL_CC)" \
		M=$(@D)/driver modules
endef

define PANSTEP_INSTALL_TARGET_CMDS
	$(INSTALL) -D -m 0644 $(@D)/driver/panstep.ko \
		$(TARGET_DIR)/lib/modules/$$(cat $(PANSTEP_KERNEL_DIR)/include/config/kernel.release)/extra/panstep.ko
endef
endif

$(eval $(generic-package))
