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

# CMake installs /etc/ptzd/presets; BusyBox init starts the daemon
define PTZD_INSTALL_INIT_SYSV
	$(INSTALL) -D -m 0755 $(PTZD_PKGDIR)/S60ptzd \
		$(TARGET_DIR)/etc/init.d/S60ptzd
endef

$(eval $(cmake-package))
