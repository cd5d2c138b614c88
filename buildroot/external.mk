# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Every package builds from the project's tree that holds this external tree, without the
# project's own build directories; its version is the project's (CMakeLists.txt, project()).
CAMBASE_SITE = $(BR2_EXTERNAL_CAMBASE_PATH)/..
CAMBASE_VERSION := $(shell sed -n 's/^project.cambase VERSION \([0-9.]*\).*/\1/p' \
	$(BR2_EXTERNAL_CAMBASE_PATH)/../CMakeLists.txt)
CAMBASE_RSYNC_EXCLUSIONS = --exclude /build --exclude /out

include $(sort $(wildcard $(BR2_EXTERNAL_CAMBASE_PATH)/package/*/*.mk))

# legal-info archives a local package's tree with the version-control exclusions only: the
# build directories are left out there too.
$(addsuffix -legal-info,$(notdir $(wildcard $(BR2_EXTERNAL_CAMBASE_PATH)/package/*))): \
	RSYNC_VCS_EXCLUSIONS += $(CAMBASE_RSYNC_EXCLUSIONS)
