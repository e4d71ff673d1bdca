#!/usr/bin/env bash
# Screenshots of the main window beside the simulated inverter line, at 1920x1080 and
# 1366x768, in Chinese and English: tools/screenshots.sh OUTPUT_FOLDER [BIN_FOLDER]
# BIN_FOLDER is the built program's folder (default: build/bin; run tools/build.sh first).
# Each shot runs a copy of that folder, so the language written into its data.db3 and
# the port written into its xml/communication.xml never touch the build.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ $# -lt 1 ]]; then
    echo "usage: $0 OUTPUT_FOLDER [BIN_FOLDER]" >&2
    exit 2
fi
out=$(mkdir -p "$1" && cd "$1" && pwd)
bin=${2:-"$top/build/bin"}
for tool in xvfb-run import socat sqlite3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (tools/ensure-packages.sh)" >&2; exit 1; }
done
[[ -x "$bin/karvel" && -x "$bin/karvel-sim" ]] || { echo "$0: no program in $bin" >&2; exit 1; }

work=$(mktemp -d)
socat_pid=""
sim_pid=""
cleanup() {
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    [[ -n "$socat_pid" ]] && kill "$socat_pid" 2>/dev/null && wait "$socat_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

socat pty,raw,echo=0,link="$work/master" pty,raw,echo=0,link="$work/device" 2>/dev/null &
socat_pid=$!
for _ in $(seq 50); do
    [[ -e "$work/master" && -e "$work/device" ]] && break
    sleep 0.1
done
"$bin/karvel-sim" --port "$work/device" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
    grep -q '^ready' "$work/sim.log" && break
    sleep 0.1
done
grep -q '^ready' "$work/sim.log" || { echo "$0: the simulated inverter did not start" >&2; exit 1; }

# Runs the program in its own X server, waits for the window to settle, grabs the screen.
shoot() { # width height language file
    local app="$work/app-$3"
    rm -rf "$app" && mkdir -p "$app" && cp -r "$bin/." "$app/"
    rm -f "$app/data.db3-wal" "$app/data.db3-shm"
    sqlite3 "$app/data.db3" "UPDATE config SET code_v='$3' WHERE code='LANGUAGE';"
    mkdir -p "$app/xml"
    cat >"$app/xml/communication.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<node>
    <commBaudRate>9600</commBaudRate>
    <commDataBits>8</commDataBits>
    <commFlowControl>0</commFlowControl>
    <commParity>N</commParity>
    <commPort>$work/master</commPort>
    <commStopBit>1</commStopBit>
</node>
XML
    xvfb-run -a -s "-screen 0 $1x$2x24 -nolisten tcp" bash -c '
        "$1" >"$3.log" 2>&1 &
        program=$!
        sleep 4
        import -window root "$2"
        kill "$program"
        wait "$program" 2>/dev/null || true
    ' _ "$app/karvel" "$4" "$work/karvel-$3-$1"
    echo "$4"
}

for size in 1920x1080 1366x768; do
    for language in cn en; do
        shoot "${size%x*}" "${size#*x}" "$language" "$out/home-$size-$language.png"
    done
done
