#!/usr/bin/env bash
# The include check over small trees: which lines it refuses and which it lets through.
set -uo pipefail
check="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case name | file | line | expected status (0 passes, 1 refused)
while IFS='|' read -r name file line expected; do
  rm -rf "$work/tree" && mkdir -p "$work/tree/$(dirname "$file")"
  printf '%s\n' "$line" > "$work/tree/$file"
  "$check" "$work/tree" >/dev/null 2>&1
  status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: $name: status $status, expected $expected"
    failures=$((failures + 1))
  fi
done <<'CASES'
sideways from a folder|src/model/a.cpp|#include "../palette/palette_provider.h"|1
from a header|src/model/a.h|#include "../sync/device_sync.h"|1
climbing in the middle|src/model/a.cpp|#include "model/../palette/palette_provider.h"|1
spaced directive|src/model/a.cpp|  #  include "../palette/x.h"|1
angle brackets|tests/src/model/a.cpp|#include <../support/temp_dir.h>|1
in a test|tests/src/model/a_test.cpp|#include "../../support/temp_dir.h"|1
in a benchmark|bench/palette/a.cpp|#include "../x.h"|1
from the root|src/model/a.cpp|#include "palette/palette_provider.h"|0
same folder|tests/src/fetch/a.cpp|#include "fakes.h"|0
a system header|src/model/a.cpp|#include <vector>|0
in a comment|src/model/a.cpp|// not #include "../palette/x.h"|0
a text that only mentions it|src/model/a.cpp|const char* k = "#include \"../x.h\"";|0
CASES

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "include check: all cases hold"
