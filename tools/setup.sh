#!/usr/bin/env bash
# Installs what Volmark needs to build, test and run, from Debian's packages.
# Does nothing when everything is there. As root it installs with apt-get;
# otherwise it prints the apt-get line to run and stops.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  qt6-qpa-plugins libgl-dev
  libxml2-dev libssl-dev libelf-dev libssh-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  inetutils-telnetd inetutils-inetd openssh-server openssh-client
  clang libclang-rt-14-dev clang-format clang-tidy
  expect inetutils-telnet time
  dpkg-dev lintian desktop-file-utils appstream groff-base strace xvfb xauth
  ansible-core ansible-lint parallel
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Volmark needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get -o DPkg::Lock::Timeout=600 install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Other installs may hold the package lock for a while: wait for it.
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
