# The kernel is the 4.19 kit's module-build tree (LINUX_OVERRIDE_SRCDIR in the
# test's override file): configured and prepared, it builds modules but no
# kernel, and has no modules of its own. Its image is the kit's zImage-up.
define LINUX_BUILD_CMDS
	@echo "the kit's prepared tree: no kernel to build"
endef

define LINUX_INSTALL_TARGET_CMDS
	@echo "the kit's prepared tree: no modules of its own"
endef

define LINUX_INSTALL_IMAGES_CMDS
	@echo "the kit's prepared tree: the image is the kit's"
endef

include $(sort $(wildcard $(BR2_EXTERNAL_CAMBASE_TEST_PATH)/package/*/*.mk))
