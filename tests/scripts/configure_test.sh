#!/usr/bin/env bash
# scripts/configure decides when a build folder needs CMake: a folder whose first configure failed (a
# cache, no build file) is configured again instead of staying broken, a configured folder is left alone,
# and a changed option or a tool that was missing when the folder was configured configures it again.
# CMake is a stand-in here that records its calls and writes a build file, or fails when told to: what
# is checked is the script's decision, not CMake's work.
set -uo pipefail
configure=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$STUB_CALLS"
[ -n "${STUB_FAIL:-}" ] && { echo "CMake Error: stand-in failure" >&2; exit 1; }
dir=
while [ $# -gt 0 ]; do
  case "$1" in -B) dir=$2; shift ;; esac
  shift
done
mkdir -p "$dir" && touch "$dir/build.ninja"
STUB
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH" STUB_CALLS="$work/calls"

passes=0
failures=0
# expect NAME CONFIGURES(yes|no) EXIT MESSAGE FOLDER OPTIONS...: runs the script and checks whether it
# called CMake, its exit status, and a part of what it printed.
expect() {
  local name=$1 configures=$2 status=$3 message=$4
  shift 4
  rm -f "$STUB_CALLS"
  local output actual=0
  output=$("$configure" "$@" 2>&1) || actual=$?
  local called=no
  [ -s "$STUB_CALLS" ] && called=yes
  if [ "$called" != "$configures" ] || [ "$actual" != "$status" ] || [[ "$output" != *"$message"* ]]; then
    echo "FAIL $name: configured: $called (want $configures), exit $actual (want $status), output:" >&2
    printf '  %s\n' "$output" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
    passes=$((passes + 1))
  fi
}

folder=$work/build
mkdir -p "$folder"
# What a failed first configure leaves behind: the cache, no build file.
printf 'CMAKE_BUILD_TYPE:STRING=Release\nXPLUG_BENCH:BOOL=OFF\n' >"$folder/CMakeCache.txt"
expect "a cache without a build file is configured again" yes 0 "has no build file" "$folder" -DXPLUG_BENCH=OFF
expect "a configured folder is left alone" no 0 "" "$folder" -DCMAKE_BUILD_TYPE=Release -DXPLUG_BENCH=OFF
expect "a changed option configures again" yes 0 "XPLUG_BENCH changes from 'OFF' to 'ON'" "$folder" -DXPLUG_BENCH=ON
expect "an option with its type compares by value" no 0 "" "$folder" -DXPLUG_BENCH:BOOL=OFF
echo 'XPLUG_MAVEN:FILEPATH=XPLUG_MAVEN-NOTFOUND' >>"$folder/CMakeCache.txt"
expect "a tool missing at the last configure configures again" yes 0 "found no XPLUG_MAVEN" "$folder"
sed -i '/XPLUG_MAVEN/d' "$folder/CMakeCache.txt"
echo 'CMAKE_DLLTOOL:FILEPATH=CMAKE_DLLTOOL-NOTFOUND' >>"$folder/CMakeCache.txt"
expect "CMake's own missing entries do not configure again" no 0 "" "$folder"
rm "$folder/build.ninja"
STUB_FAIL=1 expect "a failed configure fails the script and says so" yes 1 "the next build configures it again" "$folder"
expect "and the next run configures it again" yes 0 "has no build file" "$folder"
new=$work/new
expect "a new folder is configured" yes 0 "it is new" "$new"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
