################################################################################
#
# steptrace
#
################################################################################

STEPTRACE_SITE = $(BR2_EXTERNAL_CAMBASE_TEST_PATH)/../../../vm/modules
STEPTRACE_SITE_METHOD = local
STEPTRACE_LICENSE = GPL-2.0
# The same compiler as panstep's.
STEPTRACE_MODULE_MAKE_OPTS = $(PANSTEP_MODULE_MAKE_OPTS)

$(eval $(kernel-module))
$(eval $(generic-package))
