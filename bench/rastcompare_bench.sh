#!/usr/bin/env bash
# rastcompare over two 24-Mpixel RGB TIFFs, with their embedded sRGB
# profiles (dE path) and without (digital counts only), next to tiffcp
# copying both files (the floor of reading them) and to what the engine's
# sRGB -> Lab rate (rastcompare_lab_bench) predicts for converting both
# images. Run by scripts/bench after the release build; BUILD names another
# build tree. Prints wall time (best of 3 after a warm-up run) and peak
# resident memory of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
rastcompare=$build/bin/rastcompare
lab_bench=$build/bench/rastcompare_lab_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I engine -I "$build/include" -I tests/support bench/rastcompare_inputs.cpp \
    "$build/lib/libtintwell.a" -ltiff -lm -o "$work/rastcompare_inputs"
"$work/rastcompare_inputs" "$work"

# Both images are converted.
pixels=$((2 * 6000 * 4000))

# measure COMMAND...: best wall seconds and peak KiB (bench/measure.sh).
source bench/measure.sh

# The engine's Mpix/s for one benchmark, or "-".
rate() {
  [ -x "$lab_bench" ] || { echo "-"; return; }
  local r
  r=$("$lab_bench" --benchmark_filter="^$1/" --benchmark_format=csv 2>/dev/null |
      awk -F, '/^name,/ { for (i = 1; i <= NF; i++) if ($i ~ /Mpix/) col = i; next }
               col && NF >= col { v = $col } END { print v }')
  echo "${r:--}"
}

row_rate=$(rate SRGB8_to_LabDouble_row)
pixel_rate=$(rate SRGB8_to_LabDouble_pixel)
predict() { [ "$1" = "-" ] && { echo "-"; return; }; awk -v p="$pixels" -v r="$1" 'BEGIN { printf "%.3f", p / (r * 1e6) }'; }

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
printf '%-34s %8s %9s\n' "run" "seconds" "peak MiB"
line() {
  local name=$1; shift
  read -r secs kib < <(measure "$@")
  printf '%-34s %8s %9s\n' "$name" "$secs" "$(mib "$kib")"
}

line "tiffcp floor (read both)" bash -c "tiffcp '$work/first.tif' '$work/c1.tif' && tiffcp '$work/second.tif' '$work/c2.tif'"
line "rastcompare counts only" "$rastcompare" "$work/first_bare.tif" "$work/second_bare.tif"
line "rastcompare counts, -o diff" "$rastcompare" -o "$work/diff.tif" "$work/first_bare.tif" "$work/second_bare.tif"
line "rastcompare with profiles (dE)" "$rastcompare" "$work/first.tif" "$work/second.tif"
line "rastcompare dE, -o diff, -g" "$rastcompare" -o "$work/diff.tif" -g "$work/sheet.txt" "$work/first.tif" "$work/second.tif"
echo
echo "engine sRGB8 -> Lab double (no precalc): row calls $row_rate Mpix/s, one-pixel calls $pixel_rate Mpix/s"
echo "engine time predicted for both images: row calls $(predict "$row_rate") s, one-pixel calls $(predict "$pixel_rate") s"
