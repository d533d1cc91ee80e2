#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the tools need; skips what is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang binutils
  libgtest-dev libgmock-dev
)
# Extra groups are named on the command line, e.g. "install-deps.sh tools bench".
for group in "$@"; do
  case "$group" in
    tools) packages+=(nlohmann-json3-dev libcli11-dev libpcap-dev tshark python3) ;;
    browser) packages+=(chromium) ;;
    bench) packages+=(libbenchmark-dev valgrind) ;;
    fuzz) packages+=(clang libclang-rt-14-dev libpcap-dev) ;;
    cross) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -qx tshark; then
  # Wireshark's common package asks whether users other than root may capture: no, without a prompt.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
