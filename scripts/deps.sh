#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (skips what is already there).
set -euo pipefail
pkgs=(g++ clang cmake ninja-build pkg-config libncurses-dev libregina3-dev regina-rexx
      libgtest-dev lrzsz socat tmux libvterm-dev vttest ckermit)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
