#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tessel against a simulated QORD on a
# pseudo-terminal, with a demo program folder inside the repository (demo-home/, ignored by git)
# so the demo never writes into your real Tessel folder.
#   ./run.sh              Tessel + tessel-sim (model vq27; TESSEL_SIM_MODEL=vq38 for the other)
#                         standing where the sun is up now (TESSEL_SIM_SITE=LAT,LON for a fixed place)
#   ./run.sh --hardware   Tessel alone, on your real program folder and serial ports
# The first demo start is a first start: press CONNECT, and the add-instrument dialog finds the
# simulated QORD on its own; Save registers it in the demo folder. Later starts show the welcome
# screen again and poll the saved instrument once CONNECT is pressed. Delete demo-home/ to start
# over.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./tools/ensure-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target tessel tessel-sim

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Tessel needs a desktop to show its window (no DISPLAY or WAYLAND_DISPLAY is set)." >&2
    echo "Without one, run it under a virtual display: xvfb-run -a ./run.sh" >&2
    exit 1
fi

if [ "${1:-}" = "--hardware" ]; then
    shift
    exec ./build/tessel "$@"
fi

model=${TESSEL_SIM_MODEL:-vq27}
case "$model" in
    vq27 | vq38) ;;
    *) echo "TESSEL_SIM_MODEL must be vq27 or vq38, not '$model'" >&2; exit 1 ;;
esac
serial=1234
firmware=105
node=1
baud=19200
parity_letter=E
stopbits=1
# The unit follows the real clock: wherever it is night now, the demo would show flat lines.
site=${TESSEL_SIM_SITE:-auto}

# One demo folder per model: a saved instrument of the other model would never answer.
demo="$root/demo-home/$model"
mkdir -p "$demo"
link="$demo/qord-sim"
simlog="$demo/tessel-sim.log"

# The simulator's control lines come from a fifo held open here, so it serves until we stop it.
control=$(mktemp -u "${TMPDIR:-/tmp}/tessel-sim-control.XXXXXX")
mkfifo "$control"
./build/tools/simulator/tessel-sim --model "$model" --link "$link" --serial "$serial" \
    --firmware "$firmware" --node "$node" --baud "$baud" --parity "$parity_letter" \
    --stopbits "$stopbits" --site "$site" <"$control" >"$simlog" 2>&1 &
sim=$!
exec 3>"$control"
rm -f "$control"

stop_sim() {
    echo quit >&3 2>/dev/null || true
    exec 3>&- || true
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
}
trap stop_sim EXIT INT TERM

for _ in $(seq 100); do
    grep -q '^ready ' "$simlog" 2>/dev/null && break
    if ! kill -0 "$sim" 2>/dev/null; then
        echo "tessel-sim did not start:" >&2
        cat "$simlog" >&2
        exit 1
    fi
    sleep 0.05
done
if ! grep -q '^ready ' "$simlog" 2>/dev/null; then
    echo "tessel-sim did not report ready within 5 s:" >&2
    cat "$simlog" >&2
    exit 1
fi
echo "tessel-sim ($model) serves on $link (log: $simlog)"

TESSEL_HOME="$demo" TESSEL_EXTRA_PORTS="$link" ./build/tessel "$@"
