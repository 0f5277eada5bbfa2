#!/bin/bash
# One bounded libFuzzer run from the committed corpus, as the suite runs it:
# it says its seed first, and on a failure where the input that failed is
# kept and the one command that runs it again.
# usage: run_fuzzer.sh FUZZER CORPUS SECONDS
#   (in the build folder; the corpus copied beside it, inputs that fail kept
#   in failed-NAME/). KORVINET_FUZZ_SEED=N runs with seed N.
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3
name=${fuzzer##*/}
work=$PWD
seed=${KORVINET_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
rm -rf "$work/corpus-$name" "$work/failed-$name"
cp -r "$corpus" "$work/corpus-$name"
mkdir "$work/failed-$name"
echo "$name: seed $seed (KORVINET_FUZZ_SEED=$seed to run with it again)"
if "$fuzzer" -seed="$seed" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$work/failed-$name/" "$work/corpus-$name"; then
  exit 0
fi
echo "$name failed (seed $seed). The input it failed on, and the command that runs it again:"
for input in "$work/failed-$name"/*; do
  [ -e "$input" ] || continue
  echo "  $input"
  echo "  $fuzzer $input"
done
exit 1
