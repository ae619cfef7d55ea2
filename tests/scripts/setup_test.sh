#!/usr/bin/env bash
# scripts/setup installs, on a fresh machine, what the job asks for and no more: the run command's setup
# brings no cross compiler, Wine, qemu, foreign architecture or test-only tool, and each part brings its
# own. The package tools are stand-ins that see every package as missing and record what would be
# installed; nothing is installed. zlib's sources must be in .deps/ already (scripts/setup has run), so
# that the script leaves the machine's package sources alone.
set -uo pipefail
setup=$1
repository=$(cd "$(dirname "$setup")/.." && pwd)
if [ ! -f "$repository/.deps/zlib/contrib/minizip/unzip.c" ]; then
  echo "no zlib sources in $repository/.deps: run scripts/setup first" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
stub() {
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
stub dpkg-query 'exit 1'
stub id 'echo 0'
stub dpkg '[ "$1" = --add-architecture ] && echo "add-architecture $2" >>"$STUB_CALLS"; exit 0'
stub apt-get 'echo "apt-get $*" >>"$STUB_CALLS"'
export PATH="$work/bin:$PATH" STUB_CALLS="$work/calls"

passes=0
failures=0
# expect NAME PARTS WANTED UNWANTED: runs scripts/setup PARTS (words); each of the WANTED words must be
# among the packages or architectures it installs, none of the UNWANTED ones.
expect() {
  local name=$1 parts=$2 wanted=$3 unwanted=$4
  rm -f "$STUB_CALLS"
  local status=0
  # shellcheck disable=SC2086
  "$setup" $parts >/dev/null 2>"$work/err" || status=$?
  local installed
  installed=" $(grep -h -e '^apt-get .* install ' -e '^add-architecture ' "$STUB_CALLS" 2>/dev/null |
    sed -e 's/^apt-get .* --no-install-recommends //' -e 's/^add-architecture /arch:/' | tr '\n' ' ') "
  local faults=()
  [ "$status" -eq 0 ] || faults+=("exit $status: $(cat "$work/err")")
  local word
  for word in $wanted; do [[ "$installed" == *" $word "* ]] || faults+=("lacks $word"); done
  for word in $unwanted; do
    # A word ending in * stands for every package that starts with it.
    if [[ "$word" == *'*' ]]; then
      [[ "$installed" == *" ${word%\*}"* ]] && faults+=("installs $word")
    else
      [[ "$installed" == *" $word "* ]] && faults+=("installs $word")
    fi
  done
  if [ ${#faults[@]} -gt 0 ]; then
    echo "FAIL $name:" >&2
    printf '  %s\n' "${faults[@]}" "it installs:$installed" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
    passes=$((passes + 1))
  fi
}

cross='g++-mingw-w64* wine* qemu-user xvfb g++-12-multilib g++-aarch64-linux-gnu *:i386 *:arm64 arch:i386 arch:arm64'
expect "the run command's setup: building and running only" "" \
  "cmake g++ ninja-build zlib1g-dev openjdk-17-jdk-headless libgtest-dev" "$cross maven junit4 clang-14"
expect "the test suite's tools" "test" "junit4 maven libcommons-io-java clang-format" "$cross"
expect "the Windows builds: both compilers, both Wines, the i386 architecture" "windows" \
  "g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 wine32:i386 xvfb arch:i386" "qemu-user g++-12-multilib arch:arm64"
expect "the 32-bit Linux build runs without qemu unless asked" "i686" \
  "g++-12-multilib openjdk-17-jdk-headless:i386 libgtest-dev:i386 arch:i386" "qemu-user wine* arch:arm64"
expect "qemu for an emulated build" "qemu" "qemu-user" "wine* arch:i386 arch:arm64"
expect "the arm64 build" "arm64" "g++-aarch64-linux-gnu openjdk-17-jdk-headless:arm64 qemu-user arch:arm64" \
  "wine* arch:i386"
expect "the fuzz targets' compiler" "fuzz" "clang-14 libclang-rt-14-dev" "$cross"
status=0
"$setup" nonsense >/dev/null 2>&1 || status=$?
if [ "$status" -eq 2 ]; then echo "ok   an unknown part is refused"; passes=$((passes + 1)); else
  echo "FAIL an unknown part: exit $status, not 2" >&2; failures=$((failures + 1)); fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
