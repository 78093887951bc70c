# `cpack -G DEB` (see scripts/package.sh): a Debian package of what `cmake --install` puts in
# place, installed under /usr.
set(CPACK_PACKAGE_NAME tovrelin)
set(CPACK_PACKAGE_VENDOR "Tovrelin")
set(CPACK_PACKAGE_CONTACT "Tovrelin maintainers <tovrelin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop message ticker fed over TCP")
# The package's long description; CPack puts the summary above it and indents it for dpkg.
set(CPACK_PACKAGE_DESCRIPTION "Tovrelin shows each line of text that another program sends it over TCP (one
line per connection, on 127.0.0.1:31337 by default) in a small always-on-top
strip, coloured by a list of bad words, with a sound, and keeps every line in a
log window. The package also holds tovrelin-send, a command-line sender for
scripts and systemd units.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)

# The libraries the programs link against (Qt, libxcb, the C++ runtime) are found by
# dpkg-shlibdeps (from dpkg-dev) and become the computed part of Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded only at run time, which dpkg-shlibdeps cannot see:
#  - qt6-qpa-plugins: Qt's xcb platform plugin, without which no window opens;
#  - fonts-liberation: Liberation Serif, the metric-compatible stand-in for the lists' design
#    font "Times New Roman", which keeps the rows at their designed height.
# Sound needs nothing more: the sound module (lib/.../tovrelin/libtovrelin_sound.so) links
# libpulse (libpulse0, a computed dependency from the module, which dpkg-shlibdeps reads like the
# programs) and talks to the desktop's PulseAudio or PipeWire Pulse server through it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")

include(CPack)
