#!/usr/bin/env bash
# Screenshots of the program in use beside the simulated inverter line, at 1920x1080 and
# 1366x768, in Chinese and English: tools/screenshots.sh OUTPUT_FOLDER [BIN_FOLDER]
# BIN_FOLDER is the built program's folder (default: build/bin; run tools/build.sh first);
# karvel-shots is taken from the devtools folder beside it.
#
# For each language and size the window opens the port, searches addresses 1-30 of a line of 30
# simulated inverters, lets the first answering one be selected and shows its live values
# (home-SIZE-LANG.png) and the end of the device tree (tree-), then its device information
# dialog (information-), the statistics page (statistics-), the fault records (history-), the
# communication page with the recorded traffic (communication-), the parameters read
# (configure-), a parameter write the inverter refuses (refused-write-), the logo dialog
# (logo-), the question before quitting (message-) and the curve recording page (curve-).
# Each shot runs on a copy of BIN_FOLDER, so the language written into its data.db3 and the
# port written into its xml/communication.xml never touch the build, and on a line of its
# own, so no shot inherits another's simulator state.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ $# -lt 1 ]]; then
    echo "usage: $0 OUTPUT_FOLDER [BIN_FOLDER]" >&2
    exit 2
fi
out=$(mkdir -p "$1" && cd "$1" && pwd)
bin=$(cd "${2:-"$top/build/bin"}" && pwd)
shots="$bin/../devtools/karvel-shots"
for tool in xvfb-run socat sqlite3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (tools/ensure-packages.sh)" >&2; exit 1; }
done
[[ -x "$bin/karvel" && -x "$bin/karvel-sim" && -f "$bin/data.db3" ]] || { echo "$0: no program in $bin" >&2; exit 1; }
[[ -x "$shots" ]] || { echo "$0: no $shots (build the target karvel-shots)" >&2; exit 1; }

# Short paths: the port's path is what the window's port lists show.
work=$(mktemp -d /tmp/kv.XXXXXX)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
socat_pid=""
sim_pid=""
stop_line() {
    exec 3>&-
    if [[ -n "$sim_pid" ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
    if [[ -n "$socat_pid" ]]; then
        kill "$socat_pid" 2>/dev/null || true
        wait "$socat_pid" 2>/dev/null || true
        socat_pid=""
    fi
}
cleanup() {
    stop_line
    rm -rf "$work"
}
trap cleanup EXIT

# Thirty inverters in every kind of group, so the device tree holds more than a screen.
units=$(
    for address in $(seq 30); do
        if ((address <= 12)); then mode=0
        elif ((address <= 18)); then mode=1
        else mode=$((2 + (address - 19) % 6))
        fi
        printf '%d:%d,' "$address" "$mode"
    done
)
units=${units%,}
# The parameter whose write the inverter is told to refuse: battery and utility mixed power.
refused_register=E024

# A socat pty pair with the simulated inverters on one end; the program opens $line/rs485.
# The simulator takes control commands from the FIFO $line/control, held open by this script.
start_line() { # folder
    local line=$1
    mkdir -p "$line"
    socat pty,raw,echo=0,link="$line/rs485" pty,raw,echo=0,link="$line/device" 2>"$line/socat.log" &
    socat_pid=$!
    for _ in $(seq 50); do
        [[ -e "$line/rs485" && -e "$line/device" ]] && break
        sleep 0.1
    done
    mkfifo "$line/control"
    "$bin/karvel-sim" --port "$line/device" --units "$units" --stdin-control \
        <"$line/control" >"$line/sim.log" 2>&1 &
    sim_pid=$!
    exec 3>"$line/control"
    for _ in $(seq 50); do
        grep -q '^ready' "$line/sim.log" && break
        sleep 0.1
    done
    grep -q '^ready' "$line/sim.log" || { echo "$0: the simulated inverter did not start" >&2; return 1; }
}

shoot() { # width height language
    local size="$1x$2"
    local app="$work/app-$size-$3"
    shot_count=$((shot_count + 1))
    local line="$work/$shot_count"
    rm -rf "$app" && mkdir -p "$app" && cp -r "$bin/." "$app/"
    rm -f "$app/data.db3-wal" "$app/data.db3-shm"
    sqlite3 "$app/data.db3" "UPDATE config SET code_v='$3' WHERE code='LANGUAGE';"
    start_line "$line" || { stop_line; return 1; }
    mkdir -p "$app/xml"
    cat >"$app/xml/communication.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<node>
    <commBaudRate>9600</commBaudRate>
    <commDataBits>8</commDataBits>
    <commFlowControl>0</commFlowControl>
    <commParity>N</commParity>
    <commPort>$line/rs485</commPort>
    <commStopBit>1</commStopBit>
</node>
XML
    # karvel-shots names the files by the size and the language the program started in.
    local status=0
    xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" \
        "$shots" --size "$size" --last 30 --sim-control "$line/control" \
        --refuse "$refused_register" "$app" "$out" 2>"$work/shots-$size-$3.log" || status=$?
    stop_line
    if [[ -s "$work/shots-$size-$3.log" ]]; then
        sed "s|^|$size $3: |" "$work/shots-$size-$3.log" >&2
    fi
    return "$status"
}

failed=0
shot_count=0
for size in 1920x1080 1366x768; do
    for language in cn en; do
        shoot "${size%x*}" "${size#*x}" "$language" || failed=1
    done
done
exit "$failed"
