# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
include $(sort $(wildcard $(BR2_EXTERNAL_CAMBASE_TEST_PATH)/package/*/*.mk))
