#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays each seed corpus, then fuzzes every target
# for a bounded time, all targets at once. Fails on any crash, leak, timeout or oversized
# allocation; the input that caused it is left in <build-dir>/fuzz-runs/<target>/.
# Usage: fuzz/run-fuzzers.sh [build-dir (build/fuzz)] [seconds per target (30)] [cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/fuzz}
seconds=${2:-30}
shift 2 || shift $#
targets=(round_trip decoder compiled_dictionary lexicon parallel_encode parallel_decode zokz_archive
  zokz_members)

scripts/install-deps.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOK_BUILD_FUZZERS=ON -DZOK_BUILD_TESTS=OFF -DZOK_BUILD_TOOLS=OFF "$@"
cmake --build "$dir" -j"$(nproc)"

flags=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=8192)
for t in "${targets[@]}"; do
  echo "replaying the $t seeds"
  "$dir/fuzz/${t}_fuzzer" "${flags[@]}" -runs=0 "fuzz/corpus/$t" 2>"$dir/replay-$t.log" ||
    { cat "$dir/replay-$t.log"; exit 1; }
done

pids=()
for t in "${targets[@]}"; do
  run=$dir/fuzz-runs/$t
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp "fuzz/corpus/$t"/* "$run/corpus/"  # the committed seeds stay as they are
  (cd "$run" && exec "../../fuzz/${t}_fuzzer" "${flags[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix=./ corpus >log.txt 2>&1) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -h '^stat::number_of_executed_units' "$dir/fuzz-runs/$t/log.txt" | awk '{print $2}') executions, no findings"
  else
    echo "$t: FAILED"; tail -n 40 "$dir/fuzz-runs/$t/log.txt"; failed=1
  fi
done
exit $failed
