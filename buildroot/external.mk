# Every package builds from the project's tree that holds this external tree, without the
# project's own build directories.
CAMBASE_SITE = $(BR2_EXTERNAL_CAMBASE_PATH)/..
CAMBASE_RSYNC_EXCLUSIONS = --exclude /build --exclude /out

include $(sort $(wildcard $(BR2_EXTERNAL_CAMBASE_PATH)/package/*/*.mk))
