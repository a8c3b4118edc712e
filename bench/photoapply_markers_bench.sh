#!/usr/bin/env bash
# photoapply over a 64 x 64 JPEG carrying 0, 20,000, 100,000 and 160,000
# one-byte APP2 markers: the time must grow with the file, not with the
# square of its marker count. Run by scripts/bench after the release build;
# BUILD names another build tree. Prints wall time (best of 3 after a
# warm-up run) and peak resident memory of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
photoapply=$build/bin/photoapply
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I engine -I "$build/include" -I tests/support bench/photoapply_inputs.cpp \
    "$build/lib/libtintwell.a" -ljpeg -lm -o "$work/photoapply_inputs"
"$work/photoapply_inputs" "$work" markers

# measure COMMAND...: best wall seconds and peak KiB (bench/measure.sh).
source bench/measure.sh

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
printf '%-36s %10s %8s %9s\n' "run" "file KiB" "seconds" "peak MiB"
for markers in 0 20000 100000 160000; do
  in=$work/markers_$markers.jpg
  read -r secs kib < <(measure "$photoapply" "$in" "$work/out.jpg")
  printf '%-36s %10s %8s %9s\n' "photoapply, $markers APP2 markers" \
         "$(( $(stat -c %s "$in") / 1024 ))" "$secs" "$(mib "$kib")"
done
