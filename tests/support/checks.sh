# Sourced by the test scripts: `check NAME EXPECTED ACTUAL` counts a check as passed or failed
# and prints it; the script ends with the counts in $passed and $failed.
passed=0
failed=0
check() {
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
    echo "ok   $1"
  else
    failed=$((failed + 1))
    echo "FAIL $1: expected $2, got $3"
  fi
}
