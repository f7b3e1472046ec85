#!/bin/sh
# missing_oracle.sh TEST WHAT: the test TEST was not built, as WHAT, the
# library it is judged against, was not found when the build was set up.
# Under the test command (KVL_REQUIRE_ORACLES or CI set, and not 0 or
# false) that fails; by hand the test is skipped (status 77).
required() { case "$1" in "" | 0 | false) return 1 ;; *) return 0 ;; esac; }
echo "$1 was not built: $2 was not found (scripts/setup installs it; configure the build again)"
if required "${KVL_REQUIRE_ORACLES:-}" || required "${CI:-}"; then exit 1; fi
exit 77
