#!/usr/bin/env bash
# scripts/runs-32-bit answers "not natively", with the reason, for what did not run, and cannot be
# fooled into a yes: a program the kernel refuses, a program that fails, and a machine where gcc -m32
# builds nothing. Whether this machine's own kernel runs 32-bit programs is not asked here: that differs
# from machine to machine, and scripts/test-i686 prints the answer.
set -uo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An ELF header cut short: no kernel runs it.
printf '\177ELF\001\001\001' >"$work/cut-short"
chmod +x "$work/cut-short"
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "gcc: error: no 32-bit support" >&2\nexit 1\n' >"$work/bin/gcc"
chmod +x "$work/bin/gcc"

passes=0
failures=0
# expect NAME STATUS MESSAGE COMMAND...: COMMAND must exit with STATUS and print MESSAGE among its output.
expect() {
  local name=$1 status=$2 message=$3
  shift 3
  local output actual=0
  output=$("$@" 2>&1) || actual=$?
  if [ "$actual" != "$status" ] || [[ "$output" != *"$message"* ]]; then
    echo "FAIL $name: exit $actual (want $status), output: $output" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
    passes=$((passes + 1))
  fi
}
expect "a program the kernel refuses" 1 "did not run the 32-bit program cut-short (exit status 126)" \
  "$probe" "$work/cut-short"
expect "a program that fails" 1 "did not run the 32-bit program false (exit status 1)" "$probe" false
expect "no 32-bit compiler" 2 "gcc -m32 cannot build a 32-bit program here" \
  env PATH="$work/bin:$PATH" "$probe"
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
