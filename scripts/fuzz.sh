#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, with clang) in build-fuzz and runs them.
#
#   scripts/fuzz.sh smoke            each target for about 20 s, as many at once as there are
#                                    processors (CI: about a minute in all)
#   scripts/fuzz.sh long [seconds]   each target for `seconds` (default 600), one after another
#   scripts/fuzz.sh merge            folds what the runs found into fuzz/corpus, minimised
#   scripts/fuzz.sh build            only builds
#
# FUZZ_TARGETS="hive_parser phonebook" limits a run to some targets. Seeds come from
# fuzz/corpus/<target>; what a run finds goes to build-fuzz/corpus/<target>, crashes to
# build-fuzz/artifacts/<target>/, the output of each run to build-fuzz/logs/<target>.log. The exit
# status is non-zero when a target crashed, leaked, broke a check or hung on an input.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
build_dir=build-fuzz
all_targets=(request_dispatch hive_parser phonebook entry_list_reply frame_reader after_grant)
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"

# A request line is at most 256 bytes and an input holds up to eight; a hive needs room for a
# deep key path. Everything else stays at libFuzzer's default.
max_len_for() {
  case $1 in
    request_dispatch) echo 2304 ;;
    hive_parser) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

# The dispatch target runs a few hundred inputs a second, too few for libFuzzer to grow its
# length limit to several requests on its own; it starts at the full length.
extra_flags_for() {
  case $1 in
    request_dispatch) echo -len_control=0 ;;
  esac
}

build() {
  if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is missing; run scripts/install-deps.sh --tests first" >&2
    exit 1
  fi
  cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$build_dir"
}

# A smaller quarantine than ASan's default keeps the targets that allocate a lot fast; leaks are
# still reported, and UBSan stops at the first finding (the build sets no recovery).
export ASAN_OPTIONS=quarantine_size_mb=16:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {
  local target=$1 seconds=$2
  local work="$build_dir/corpus/$target" artifacts="$build_dir/artifacts/$target"
  local log="$build_dir/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  local status=0
  # The outer timeout only guards against the fuzzer itself wedging; -timeout catches an input
  # that hangs the code under test and saves it as a finding.
  # shellcheck disable=SC2046  # the extra flags are zero or more words
  timeout --kill-after=10 $((seconds + 120)) "$build_dir/fuzz_$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len_for "$target")" \
    -print_final_stats=1 $(extra_flags_for "$target") -artifact_prefix="$artifacts/" \
    "$work" "fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  local done_line
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  local execs cov ft corp speed
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
  speed=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log" | tail -1)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$done_line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$done_line")
  corp=$(sed -nE 's/.* corp: ([0-9]+\/[0-9]+[a-zA-Z]*).*/\1/p' <<<"$done_line")
  local result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED (exit $status): see $log and $artifacts/"
  fi
  printf '%-18s %10s execs %6s/s  cov %5s  ft %6s  corpus %-12s %s\n' \
    "$target" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
  [ "$status" -eq 0 ]
}

# Each target runs on one processor: `lanes` of them run side by side, each lane one target after
# another.
run_all() {
  local seconds=$1 lanes=${2:-1} failed=0 lane pid
  local -a pids=()
  for ((lane = 0; lane < lanes; lane++)); do
    (
      lane_failed=0
      for ((i = lane; i < ${#targets[@]}; i += lanes)); do
        run_target "${targets[i]}" "$seconds" || lane_failed=1
      done
      exit "$lane_failed"
    ) &
    pids+=("$!")
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
  done
  if [ "$failed" -ne 0 ]; then
    echo "fuzz.sh: a target found a problem; reproduce with $build_dir/fuzz_<target> <artifact>" >&2
  fi
  return "$failed"
}

# Adds to fuzz/corpus only the inputs that reach something the seeds there do not.
merge() {
  for target in "${targets[@]}"; do
    local work="$build_dir/corpus/$target"
    [ -d "$work" ] || continue
    "$build_dir/fuzz_$target" -merge=1 -max_len="$(max_len_for "$target")" \
      "fuzz/corpus/$target" "$work" >"$build_dir/logs/$target.merge.log" 2>&1
    echo "$target: $(find "fuzz/corpus/$target" -type f | wc -l) seeds"
  done
}

case $mode in
  build) build ;;
  smoke)
    build
    run_all 20 "$(nproc)"
    ;;
  long)
    build
    run_all "${2:-600}"
    ;;
  merge)
    build
    merge
    ;;
  *)
    echo "usage: $0 smoke | long [seconds] | merge | build" >&2
    exit 2
    ;;
esac
