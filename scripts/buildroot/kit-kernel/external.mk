# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# The kernel is the 4.19 kit's module-build tree (LINUX_OVERRIDE_SRCDIR in the
# override file): configured and prepared, it builds modules but no kernel,
# and has no modules of its own. Its image is the kit's zImage-up.
define LINUX_BUILD_CMDS
	@echo "the kit's prepared tree: no kernel to build"
endef

define LINUX_INSTALL_TARGET_CMDS
	@echo "the kit's prepared tree: no modules of its own"
endef

define LINUX_INSTALL_IMAGES_CMDS
	@echo "the kit's prepared tree: the image is the kit's"
endef

# The tree has no licence files: the kernel's licence texts (GPL-2.0 with the
# syscall note) come from the cambase tree's LICENSES/ that holds this one.
LINUX_LICENSE_FILES = LICENSES/GPL-2.0-only.txt LICENSES/Linux-syscall-note.txt

define LINUX_KIT_LICENSE_TEXTS
	mkdir -p $(LINUX_DIR)/LICENSES
	cp $(addprefix $(BR2_EXTERNAL_CAMBASE_KIT_KERNEL_PATH)/../../../,$(LINUX_LICENSE_FILES)) \
		$(LINUX_DIR)/LICENSES/
endef
LINUX_POST_RSYNC_HOOKS += LINUX_KIT_LICENSE_TEXTS
