#!/usr/bin/env bash
# test.sh's bookkeeping, on a copy of it among stand-ins for every command it
# runs (the installers, the builds, the suites), so nothing is built: in CI an
# interpreter build that fails fails the run before anything else is built;
# elsewhere it is skipped and listed, the other suites run, and the closing
# line counts them.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

stub() {  # stub PATH BODY: an executable script
  mkdir -p "$(dirname "$tree/$1")"
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$tree/$1"
  chmod +x "$tree/$1"
}
cp "$root/test.sh" "$tree/test.sh"
stub scripts/install-windows-deps.sh 'exit 0'
stub scripts/build-windows-libs.sh 'exit 0'
# The planted failure: 3.11's and 3.13's builds fail, 2.7's gives its folder.
stub ci/windows-python/build.sh '[ "$1" = 2.7 ] && echo /fake/cpython-2.7 && exit 0
echo "planted failure" >&2; exit 1'
stub ci/windows-python/run-tests.sh '[ -z "${FAIL_SUITE:-}" ]'
stub ci/wine-run.sh 'exit 0'
stub module/tests/windows_wheel_test.sh 'exit 0'
stub pip_backend/windows_wheel.py 'echo dist/Orvel-1.0.0-cp27-cp27m-win_amd64.whl'
stub bin/cmake 'echo "$@" >>"$(dirname "$0")/../cmake-calls"'
stub bin/ctest 'exit 0'
stub bin/python3 'exec "$@"'

run() {  # run ENV...: test.sh --windows; its output in $out, its status in $status
  status=0
  out=$(cd "$tree" && env -u CI -u ORVEL_EVERY_SUITE PATH="$tree/bin:$PATH" "$@" ./test.sh --windows 2>&1) || status=$?
}
fail() {
  echo "FAIL: $1" >&2
  echo "$out" >&2
  exit 1
}

run CI=true
[ "$status" -ne 0 ] || fail "a failed interpreter build left CI green"
grep -q "Windows Python 3.11 cannot run here" <<<"$out" || fail "CI's failure does not say which build failed"
[ ! -e "$tree/cmake-calls" ] || fail "CI went on to build after a failed interpreter build"

run
[ "$status" -eq 0 ] || fail "outside CI a failed interpreter build failed the run"
grep -q "^  the Python tests in Windows Python 3.11: its build" <<<"$out" || fail "the skip is not listed with its reason"
grep -q "^  the Python tests in the UCRT Windows Python 3.13: its build" <<<"$out" || fail "the UCRT skip is not listed"
# The exports, the engine under Wine 8 and 10 (in the background), 2.7's suite, its wheel.
[ "$(tail -n1 <<<"$out")" = "5 passed, 0 failed, 2 skipped" ] || fail "closing line"
grep -Eq "ORVEL_WINDOWS_PYTHONS=/fake/cpython-2.7( |$)" "$tree/cmake-calls" || fail "the built interpreter was not passed on"

run FAIL_SUITE=1
[ "$status" -ne 0 ] || fail "a failing suite left the run green"
[ "$(tail -n1 <<<"$out")" = "4 passed, 1 failed, 2 skipped" ] || fail "closing line with a failure"
echo "test.sh: CI and local bookkeeping as expected"
