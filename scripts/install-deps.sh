#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any extra ones a script
# asks for, when they are missing. Every script of the project installs its packages here.
# Usage: scripts/install-deps.sh [--no-recommends] [extra-package ...]
#   --no-recommends  leave out the packages the extra ones only recommend (large document
#                    packages pull in many)
set -euo pipefail

apt_options=()
if [ "${1:-}" = --no-recommends ]; then
  apt_options+=(--no-install-recommends)
  shift
fi
# zstd and xz-utils for the README's examples, python3 for the message check, libxxhash-dev
# for the checksums of zokz and the dictionary fingerprint, tar for zokz's tests.
packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libzstd-dev libxxhash-dev
  groff-base man-db zstd xz-utils tar python3 "$@")
missing=()
for p in "${packages[@]}"; do
  # A Node.js installed from elsewhere brings its own npm: working commands count.
  [ "$p" = nodejs ] && command -v node >/dev/null && continue
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${apt_options[@]}" "${missing[@]}"
fi
