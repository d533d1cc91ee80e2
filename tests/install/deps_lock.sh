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

# The lock settings are read as decimal digits only: anything else is refused with one line and exit 2
# before apt-get runs, and is never evaluated (a command substitution in it does not run).
rm -f "$FAKE_APT_DIR/busy"
marker="$FAKE_APT_DIR/ran"
for name in TARNEK_APT_LOCK_WAIT TARNEK_APT_LOCK_POLL; do
  for value in "\$(touch $marker)" "SECONDS[\$(touch $marker)]" "\`touch $marker\`" "1+1" "-1" "1.5" " 5" "5 " \
               "0x10" "1e3" "x" "1234567890" "٣"; do
    : > "$FAKE_APT_DIR/calls"
    rc=0
    env "$name=$value" "$repo/scripts/install-deps.sh" > /dev/null 2> "$FAKE_APT_DIR/err" || rc=$?
    [ "$rc" -eq 2 ] || { echo "$name='$value': exit $rc, want 2"; exit 1; }
    [ "$(wc -l < "$FAKE_APT_DIR/err")" -eq 1 ] && grep -q "^install-deps: $name must be a whole number of seconds" "$FAKE_APT_DIR/err" ||
      { echo "$name='$value': not one clear line: $(cat "$FAKE_APT_DIR/err")"; exit 1; }
    [ ! -e "$marker" ] || { echo "$name='$value' was evaluated"; exit 1; }
    [ ! -s "$FAKE_APT_DIR/calls" ] || { echo "$name='$value': apt-get ran"; exit 1; }
  done
done
# Leading zeros are decimal, not octal: 010 is ten seconds.
: > "$FAKE_APT_DIR/calls"
TARNEK_APT_LOCK_WAIT=010 TARNEK_APT_LOCK_POLL=00 "$repo/scripts/install-deps.sh" > /dev/null 2>&1
grep -q '^-o DPkg::Lock::Timeout=10 update' "$FAKE_APT_DIR/calls" || { echo "010 not read as ten seconds"; exit 1; }
echo "install-deps waits for the lock, fails on other errors and past the deadline, and refuses lock settings that are not digits"
