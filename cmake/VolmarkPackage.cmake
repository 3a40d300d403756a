# `make package` (the CPack target): the Debian package volmark_<version>_amd64.deb
# with everything cmake/VolmarkInstall.cmake installs, under /usr. Its version
# is the project's version, the one the executable's version data carries; its
# dependencies are computed by dpkg-shlibdeps from the libraries the installed
# programs link, plus platform plug-ins the window may load at run time that no
# program links: qt6-qpa-plugins, which Qt's own packages only recommend (the
# X11 plug-in itself comes with libqt6gui6; tools/package-check.sh checks that
# the one the window loads is pulled in). The package has no maintainer scripts: nothing of it
# lies in the linker's folders, so no ldconfig call is due, and `apt-get
# remove` leaves nothing behind.

if(NOT (TARGET volmark OR TARGET volmark-script))
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME volmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${VOLMARK_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${VOLMARK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOLMARK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# Qt's own translations give the buttons of message boxes the chosen
# language; without them the program works with English buttons.
# libssh comes in through the shared-library dependencies; the OpenSSH
# client gives ssh-agent, ssh-keygen and the ssh-keyscan line that a run
# proposes for a host key not known yet.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, openssh-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Telnet and SSH client for scripted command batches
Volmark connects to routers, switches and servers over Telnet or SSH, shows
their output and sends commands typed by hand or taken from a stored script.
Each script line names the text to wait for (usually the device's prompt) and
the command to send once it has arrived.
.
Scripts are stored by name with their host and port and also run without a
window (volmark NAME), for cron jobs and fleet tools; the exit status tells
success from failure and a session log keeps everything the servers sent.")

include(CPack)
