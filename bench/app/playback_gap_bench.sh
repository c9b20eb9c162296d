#!/usr/bin/env bash
# Silent gaps in playback on a busy machine, against a simple player.
#
#   bench/app/playback_gap_bench.sh [--build DIR | --bench FILE] [--cpus 6,7] [--rounds N]
#       [--seconds N] [--cases "song tab edit"] [--nices "0 5"] [--busy N]
#       [--no-sox]
#
# A private PulseAudio server with a null sink at 48 kHz (it plays on a real
# clock) takes ALSA's default output; parec records the sink's monitor. Each
# run plays one case of playback_gap_bench for N seconds (25) at a nice
# level, pinned with its sound server and recorder to the given CPUs, with N
# busy threads per CPU (3) on the same CPUs; "sox" plays the same song with
# `sox -t alsa default` as the simple player. Per run it prints the silent
# gaps over 50 ms in the recording, the longest, the silent time in all, the
# silence after the last sound (the recorder runs 0.3 s past the player, so
# about 0.3 s is none; more is a player that fell silent before its end) and
# the longest wait of the playhead. Needs pulseaudio, pulseaudio-utils,
# libasound2-plugins and sox (scripts/setup-devset installs them).
set -euo pipefail

build=build
bench=
cpus=6,7
rounds=3
seconds=25
cases="song tab edit"
nices="0 5"
busy=3
sox_reference=1
while (($#)); do
  case $1 in
    --build) build=$2; shift 2 ;;
    --bench) bench=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --nices) nices=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    --no-sox) sox_reference=0; shift ;;
    *) echo "playback_gap_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -n $bench ]] || bench=$build/bench/app/playback_gap_bench
[[ -x $bench ]] || { echo "playback_gap_bench.sh: build $bench first" >&2; exit 2; }
for tool in pulseaudio parec pactl sox; do
  command -v $tool >/dev/null || { echo "playback_gap_bench.sh: $tool is missing (scripts/setup-devset)" >&2; exit 2; }
done

tmp=$(mktemp -d /tmp/playback-gap-XXXXXX)
busy_pids=()
server_pid=
cleanup() {
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The server is reachable only through its own socket, and no client here
# starts one of its own.
mkdir -p "$tmp/home" "$tmp/runtime"
cat >"$tmp/server.pa" <<EOF
load-module module-native-protocol-unix socket=$tmp/native auth-anonymous=1
load-module module-null-sink sink_name=gapsink rate=48000 channels=2 format=s16le
set-default-sink gapsink
EOF
printf 'autospawn = no\n' >"$tmp/client.conf"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$tmp/home/.asoundrc"
export PULSE_SERVER=unix:$tmp/native PULSE_CLIENTCONFIG=$tmp/client.conf PULSE_RUNTIME_PATH=$tmp/runtime
export PULSE_STATE_PATH=$tmp/runtime HOME=$tmp/home

taskset -c "$cpus" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
  -F "$tmp/server.pa" >"$tmp/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "playback_gap_bench.sh: the sound server did not start" >&2; cat "$tmp/server.log" >&2; exit 1; }

"$bench" song "$tmp/song.wav"

start_busy() {
  local n=$(( busy * $(tr ',' '\n' <<<"$cpus" | wc -l) ))
  for _ in $(seq "$n"); do
    taskset -c "$cpus" sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
}

# One run: the recording of the monitor while the command plays.
run() {
  local label=$1 nice=$2; shift 2
  local rec=$tmp/rec.raw
  taskset -c "$cpus" parec -d gapsink.monitor --format=s16le --rate=48000 --channels=2 --latency-msec=20 >"$rec" &
  local rec_pid=$!
  sleep 0.3
  local out
  out=$(taskset -c "$cpus" nice -n "$nice" "$@" 2>&1 || true)
  sleep 0.3
  kill "$rec_pid" 2>/dev/null || true
  wait "$rec_pid" 2>/dev/null || true
  local gaps wait_line
  gaps=$("$bench" scan "$rec" --rate 48000)
  wait_line=$(grep -o 'longest wait [0-9]* ms' <<<"$out" || echo 'longest wait - ')
  printf '%-6s nice %-2s  %s  playhead %s\n' "$label" "$nice" "$gaps" "${wait_line#longest wait }"
  grep -E '^(underruns|toast|failure)' <<<"$out" | sed 's/^/         /' || true
}

echo "playback_gap_bench: CPUs $cpus, $busy busy threads per CPU, $rounds rounds of $seconds s"
echo "load beside it: $(cut -d' ' -f1-3 /proc/loadavg) (load average before the busy threads)"
start_busy
for round in $(seq "$rounds"); do
  echo "-- round $round"
  for nice in $nices; do
    for c in $cases; do
      run "$c" "$nice" "$bench" play "$c" --seconds "$seconds"
    done
    if ((sox_reference)); then
      run sox "$nice" timeout "$seconds" sox -q "$tmp/song.wav" -t alsa default
    fi
  done
done
