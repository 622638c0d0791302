#!/usr/bin/env bash
# Every C++ source of the tree is named in a build file: the build lists its
# sources by name, so a file that none names would go unbuilt (a test that
# never runs) without a word. A file counts as named when the build file of a
# folder above it (CMakeLists.txt or a .cmake file there) gives its path from
# that folder.
#
#   scripts/tests/sources_named_test.sh [TREE]
set -euo pipefail
tree=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
cd "$tree"
if git rev-parse --show-toplevel >/dev/null 2>&1; then
  sources=$(git ls-files --cached --others --exclude-standard -- '*.cc')
else
  sources=$(find . -name '*.cc' -not -path './build*' | sed 's#^\./##')
fi

named() {  # named PATH: whether a build file above PATH names it
  local path=$1 dir=$1 relative pattern file
  while [ "$dir" != . ]; do
    dir=$(dirname "$dir")
    relative=${path#"$dir"/}
    [ "$dir" = . ] && relative=$path
    pattern="(^|[[:space:](\"]|\\}/)${relative//./\\.}([[:space:])\"]|$)"
    for file in "$dir"/CMakeLists.txt "$dir"/*.cmake; do
      [ -f "$file" ] && grep -Eq "$pattern" "$file" && return 0
    done
  done
  return 1
}

missing=0
for source in $sources; do
  [ -f "$source" ] || continue  # deleted in the working tree
  if ! named "$source"; then
    echo "FAILED: $source is named in no build file above it" >&2
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "every source is named in a build file ($(wc -w <<<"$sources") sources)"
