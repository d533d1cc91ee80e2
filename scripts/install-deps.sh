#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the tools need; skips what is present.
# While another package manager holds its lock (an unattended upgrade, a second install), apt-get
# waits for it, up to TARNEK_APT_LOCK_WAIT seconds (default 900), instead of failing; it tries again
# every TARNEK_APT_LOCK_POLL seconds (default 5). Both are whole numbers of seconds, digits only.
set -euo pipefail

# A number of seconds from the environment, as decimal digits. Anything else is refused before it can
# reach shell arithmetic, which would evaluate it as an expression (and run a command substitution in
# it, as root under sudo); leading zeros do not make it octal.
seconds_from() {
  local name=$1 default=$2 value
  value=${!name:-$default}
  if ! [[ $value =~ ^[0123456789]{1,9}$ ]]; then
    echo "install-deps: $name must be a whole number of seconds, digits only (at most 9)" >&2
    exit 2
  fi
  echo "$((10#$value))"
}
lock_wait=$(seconds_from TARNEK_APT_LOCK_WAIT 900)
lock_poll=$(seconds_from TARNEK_APT_LOCK_POLL 5)

packages=(
  cmake ninja-build g++ clang binutils pkg-config
  libgtest-dev libgmock-dev
)
# Extra groups are named on the command line, e.g. "install-deps.sh tools bench".
for group in "$@"; do
  case "$group" in
    tools) packages+=(nlohmann-json3-dev libcli11-dev libpcap-dev libzstd-dev zlib1g-dev libhdf5-dev tshark tcpdump python3
                      python3-h5py python3-pandas) ;;
    browser) packages+=(chromium) ;;
    bench) packages+=(libbenchmark-dev valgrind) ;;
    fuzz) packages+=(clang libclang-rt-14-dev libpcap-dev libzstd-dev) ;;
    cross) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
    gn) packages+=(generate-ninja ninja-build) ;;
    abi) packages+=(abigail-tools) ;;
    python) packages+=(python3 python3-dev python3-numpy python3-pandas python3-matplotlib python3-pytest
                       pybind11-dev python3-pybind11 python3-h5py python3-distributed python3-nbclient
                       python3-ipykernel) ;;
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

# apt-get itself waits for the dpkg lock; the package lists' lock (apt-get update) it does not, so a
# run that failed on a lock is tried again until the deadline.
apt_get() {
  local deadline=$((SECONDS + lock_wait)) log rc told=0
  log=$(mktemp)
  while :; do
    rc=0
    $SUDO apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2> "$log" || rc=$?
    cat "$log" >&2
    if [ "$rc" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] &&
       grep -qE 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$log"; then
      if [ "$told" -eq 0 ]; then
        echo "install-deps: another package manager holds the lock; waiting up to ${lock_wait} s" >&2
        told=1
      fi
      sleep "$lock_poll"
      continue
    fi
    rm -f "$log"
    return "$rc"
  done
}

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if printf '%s
' "${missing[@]}" | grep -qx tshark; then
  # Wireshark's common package asks whether users other than root may capture: no, without a prompt.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
fi
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
