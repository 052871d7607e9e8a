#!/usr/bin/env bash
# Runs the README's recipe for many logs at once, as the README has it, on a
# folder of logs: good ones (plain, gzip-compressed in a subfolder, a name
# with a blank), a bad one, and one whose target another process holds
# locked. Then runs it again once the fault is mended and the lock gone.
#   convert-many.sh TOOL README SAMPLE_LOG
set -euo pipefail
tool=$1 readme=$2 sample=$3

fail() {
  echo "convert-many: $*" >&2
  exit 1
}

# The block after the marker comment that names this script.
recipe=$(awk '/<!-- tests\/convert-many.sh/ { marked = 1; next }
  marked && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside' "$readme")
[[ -n "$recipe" ]] || fail "no recipe block in $readme"
[[ $(grep -c '^logs=' <<<"$recipe") -eq 1 ]] || fail "the recipe does not set logs= on a line of its own"

work=$(mktemp -d)
holder=
cleanup() {
  [[ -z "$holder" ]] || kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin" "$work/logs/2008/04"
ln -s "$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")" "$work/bin/vesklogtoxml"
export PATH="$work/bin:$PATH"
logs=$work/logs
recipe=$(sed "s|^logs=.*|logs='$logs'|" <<<"$recipe")

records=$(grep -c '^[^#]' "$sample")
cp "$sample" "$logs/mail.log"
gzip -c "$sample" >"$logs/2008/04/mail.log.1.gz"
cp "$sample" "$logs/with blank.log"
cp "$sample" "$logs/held.log"
{
  head -n 1 "$sample"
  echo '1.0 maybe'
} >"$logs/bad.log"

# Another process holds the lock of held.log's target.
(
  flock -x 9
  : >"$work/locked"
  exec sleep 60
) 9>"$logs/held.log.xml" &
holder=$!
for _ in $(seq 100); do
  [[ -e "$work/locked" ]] && break
  sleep 0.1
done
[[ -e "$work/locked" ]] || fail "the lock was not taken"

entries() { grep -c '<Entry>' "$1"; }

status=0
sh -c "$recipe" 2>"$work/failures" || status=$?
[[ $status -eq 123 ]] || fail "first run: exit status $status, not 123; $(cat "$work/failures")"
for log in mail.log 2008/04/mail.log.1.gz "with blank.log"; do
  [[ -f "$logs/$log.xml" ]] || fail "no document beside $log"
  [[ $(entries "$logs/$log.xml") -eq $records ]] || fail "$log.xml lacks entries"
  tail -n 1 "$logs/$log.xml" | grep -qx '</VeskLog>' || fail "$log.xml is not ended"
done
grep -qx "FAILED $logs/bad.log" "$work/failures" || fail "bad.log is not reported: $(cat "$work/failures")"
grep -q '^Message: Line 2: ' "$work/failures" || fail "bad.log's report is missing"
grep -qx "FAILED $logs/held.log" "$work/failures" || fail "held.log is not reported"
grep -q 'The file is in use by another process' "$work/failures" ||
  fail "held.log's report does not name the lock"
[[ ! -s "$logs/held.log.xml" ]] || fail "the locked target was written"
[[ $(grep -c '^FAILED' "$work/failures") -eq 2 ]] || fail "other failures: $(cat "$work/failures")"

# Mended and unlocked: everything converts, the documents of the first run
# are replaced and not taken for logs.
kill "$holder"
wait "$holder" 2>/dev/null || true
holder=
cp "$sample" "$logs/bad.log"
status=0
sh -c "$recipe" 2>"$work/failures" || status=$?
[[ $status -eq 0 ]] || fail "second run: exit status $status; $(cat "$work/failures")"
for log in mail.log 2008/04/mail.log.1.gz "with blank.log" held.log bad.log; do
  [[ $(entries "$logs/$log.xml") -eq $records ]] || fail "second run: $log.xml lacks entries"
done
[[ -z "$(find "$logs" -name '*.xml.xml')" ]] || fail "documents were converted as logs"
echo "the README's recipe converted 5 logs, and reported the 2 that could not be"
