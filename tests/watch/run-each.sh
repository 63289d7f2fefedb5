#!/usr/bin/env bash
# Runs every test of a GoogleTest program in a process of its own, and fails
# when any fails. The button watch's accessibility library is set up once per
# process, as in Quillet itself, so each case gets the fresh process a real
# run would have.
#   run-each.sh PROGRAM [GTEST_FILTER]
set -u
program=${1:?run-each.sh needs a test program}
filter=${2:-*}
status=0
suite=
while IFS= read -r line; do
  if [[ "$line" != " "* ]]; then
    suite=${line%%.*}
    continue
  fi
  name=${line#  }
  name=${name%% *}
  "$program" --gtest_filter="$suite.$name" || status=1
done < <("$program" --gtest_list_tests --gtest_filter="$filter")
exit $status
