include $(sort $(wildcard $(BR2_EXTERNAL_CAMBASE_TEST_PATH)/package/*/*.mk))
