#!/bin/bash
# Two builds' Transcribe job, before and after a change, beside busy processes
# at the same moments. On a shared machine the speed it gives drifts by a
# quarter or more within minutes, so runs of one build taken one after the
# other compare badly. Here, in each round, both builds run at once, each on
# its own set of CPUs beside three busy processes per CPU pinned to that set
# (the sets swap every round), and then each runs alone on the first set, the
# machine otherwise idle. It prints every run, the medians and each build's
# busy / alone ratio (the fair share is 4).
#
#   bench/pipeline/busy_pair.sh BEFORE AFTER SONG [ROUNDS] [CPUS]
#
# BEFORE and AFTER are transcribe-file programs; SONG the recording
# (pipeline_bench --busy-only writes a 34 s one, WORK/joined-34s.wav). CPUS
# per set (default 7) must leave twice as many on the machine.
set -euo pipefail

before=$1 after=$2 song=$3 rounds=${4:-4} n=${5:-7}
if (( 2 * n > $(nproc) )); then
  echo "two sets of $n CPUs need $((2 * n)); this machine has $(nproc)" >&2
  exit 2
fi
set_a="0-$((n - 1))" set_b="$n-$((2 * n - 1))"
work=$(mktemp -d)
spinners=()
stop_spinners() {
  if (( ${#spinners[@]} )); then
    kill "${spinners[@]}" 2>/dev/null || true
    wait "${spinners[@]}" 2>/dev/null || true
  fi
  spinners=()
}
trap 'stop_spinners; rm -rf "$work"' EXIT

# One run: prints its wall seconds and separation seconds.
run() {
  local program=$1 cpus=$2 out=$3 start end
  start=$(date +%s.%N)
  taskset -c "$cpus" "$program" "$song" "$out" > "$out.log" 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" '$1 == "stage" && $2 == "separate" {sep = $3} END {print e - s, sep}' "$out.log"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Both builds at once beside the busy processes, one on each set, swapped
# every round.
pair_round() {
  local r=$1 on_a on_b job_a job_b side program name wall sep cpus i
  if (( r % 2 )); then on_a=$before on_b=$after; else on_a=$after on_b=$before; fi
  for cpus in "$set_a" "$set_b"; do
    for ((i = 0; i < 3 * n; i++)); do taskset -c "$cpus" sh -c 'while :; do :; done' & spinners+=($!); done
  done
  sleep 0.3
  run "$on_a" "$set_a" "$work/a" > "$work/a.time" &
  job_a=$!
  run "$on_b" "$set_b" "$work/b" > "$work/b.time" &
  job_b=$!
  wait "$job_a" "$job_b"
  stop_spinners
  for side in a b; do
    program=$on_a cpus=$set_a
    [[ $side == b ]] && program=$on_b cpus=$set_b
    name=before
    [[ $program == "$after" ]] && name=after
    read -r wall sep < "$work/$side.time"
    printf '%5d  busy   %-6s CPUs %-6s  %6.1f s  (separation %.1f s)\n' "$r" "$name" "$cpus" "$wall" "$sep"
    echo "$wall" >> "$work/busy-$name"
  done
}

# Each build alone on the first set, the other set idle too.
alone_round() {
  local r=$1 name program wall sep
  for name in before after; do
    program=$before
    [[ $name == after ]] && program=$after
    read -r wall sep < <(run "$program" "$set_a" "$work/q")
    printf '%5d  alone  %-6s CPUs %-6s  %6.1f s  (separation %.1f s)\n' "$r" "$name" "$set_a" "$wall" "$sep"
    echo "$wall" >> "$work/alone-$name"
  done
}

echo "each round: both builds at once, each on $n CPUs beside $((3 * n)) busy processes; then each alone"
for ((r = 1; r <= rounds; r++)); do
  pair_round "$r"
  alone_round "$r"
done

for name in before after; do
  busy=$(median < "$work/busy-$name") alone=$(median < "$work/alone-$name")
  awk -v n="$name" -v a="$alone" -v b="$busy" 'BEGIN {printf "median %-6s: alone %.1f s, busy %.1f s, busy / alone %.2f\n", n, a, b, b / a}'
done
awk -v a="$(median < "$work/busy-after")" -v b="$(median < "$work/busy-before")" 'BEGIN {printf "after / before, busy: %.2f\n", a / b}'
