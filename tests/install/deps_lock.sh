#!/usr/bin/env bash
# scripts/install-deps.sh against a stand-in apt-get: it waits while the lock is held and then
# installs, and fails at once on any other failure.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
export FAKE_APT_DIR
FAKE_APT_DIR=$(mktemp -d)
trap 'rm -rf "$FAKE_APT_DIR"' EXIT
export PATH="$repo/tests/install/fake_apt:$PATH" TARNEK_APT_LOCK_POLL=0

echo 3 > "$FAKE_APT_DIR/busy"
"$repo/scripts/install-deps.sh" > /dev/null 2> "$FAKE_APT_DIR/err"
grep -q "waiting up to" "$FAKE_APT_DIR/err" || { echo "no note of the wait"; exit 1; }
[ "$(grep -c '^-o DPkg::Lock::Timeout=900 update' "$FAKE_APT_DIR/calls")" -eq 4 ] || { echo "update not retried"; exit 1; }
[ "$(grep -c ' install ' "$FAKE_APT_DIR/calls")" -eq 1 ] || { echo "install not run once"; exit 1; }

: > "$FAKE_APT_DIR/calls"
touch "$FAKE_APT_DIR/broken"
if "$repo/scripts/install-deps.sh" > /dev/null 2>&1; then
  echo "a failure other than the lock was not reported"
  exit 1
fi
[ "$(wc -l < "$FAKE_APT_DIR/calls")" -eq 1 ] || { echo "a failure other than the lock was retried"; exit 1; }

echo 5 > "$FAKE_APT_DIR/busy"
rm "$FAKE_APT_DIR/broken"
if TARNEK_APT_LOCK_WAIT=0 "$repo/scripts/install-deps.sh" > /dev/null 2>&1; then
  echo "a lock held past the deadline was not reported"
  exit 1
fi
echo "install-deps waits for the lock, and fails on other errors and past the deadline"
