################################################################################
#
# ptzd
#
################################################################################

PTZD_SITE = $(CAMBASE_SITE)
PTZD_SITE_METHOD = local
PTZD_OVERRIDE_SRCDIR_RSYNC_EXCLUSIONS = $(CAMBASE_RSYNC_EXCLUSIONS)
# Built against the installed library (its CMake package in staging), with
# the driver's header and arithmetic and panstepctl's planning from the
# project's tree.
PTZD_SUBDIR = examples/ptzd
PTZD_DEPENDENCIES = libcambase

$(eval $(cmake-package))
