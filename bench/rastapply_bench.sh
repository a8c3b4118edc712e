#!/usr/bin/env bash
# rastapply over 24-Mpixel TIFFs, next to tiffcp copying the same files (the
# I/O floor) and to what the engine's transform benchmark predicts for the
# same pixels and profiles. Run by scripts/bench after the release build;
# BUILD names another build tree. Prints wall time (best of 3 after a warm-up
# run) and peak resident memory of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
rastapply=$build/bin/rastapply
engine_bench=$build/bench/transform_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -I engine -I "$build/include" -I tests/support bench/rastapply_inputs.cpp \
    "$build/lib/libtintwell.a" -ltiff -lm -o "$work/rastapply_inputs"
"$work/rastapply_inputs" "$work"

pixels=$((6000 * 4000))

# measure COMMAND...: best wall seconds and peak KiB (bench/measure.sh).
source bench/measure.sh

# Predicted seconds for the pixels from the engine benchmark's Mpix/s.
predict() {
  [ "$1" != "-" ] && [ -x "$engine_bench" ] || { echo "-"; return; }
  local rate
  rate=$("$engine_bench" --benchmark_filter="^$1/noisy/" --benchmark_format=csv 2>/dev/null |
         awk -F, '/^name,/ { for (i = 1; i <= NF; i++) if ($i ~ /Mpix/) col = i; next }
                  col && NF >= col { v = $col } END { print v }')
  if [ -z "$rate" ]; then echo "-"; else awk -v p="$pixels" -v r="$rate" 'BEGIN { printf "%.3f", p / (r * 1e6) }'; fi
}

# "in floor" copies the input with tiffcp, "out floor" the output just
# written: reading the one and writing the other bound the I/O.
printf '%-28s %8s %9s %9s %9s %9s %9s\n' "run" "seconds" "peak MiB" "in floor" "floor MiB" \
       "out floor" "engine s"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
row() {
  local name=$1 input=$2 engine=$3; shift 3
  read -r secs kib < <(measure "$@")
  read -r fsecs fkib < <(measure tiffcp "$input" "$work/copy.tif")
  local osecs="-"
  if [ -f "$work/out.tif" ]; then
    read -r osecs _ < <(measure tiffcp "$work/out.tif" "$work/copy.tif")
    rm -f "$work/out.tif"
  fi
  printf '%-28s %8s %9s %9s %9s %9s %9s\n' "$name" "$secs" "$(mib "$kib")" "$fsecs" "$(mib "$fkib")" \
         "$osecs" "$(predict "$engine")"
}

row "tiffcp rgb8" "$work/rgb8.tif" "-" tiffcp "$work/rgb8.tif" "$work/copy.tif"
row "sRGB8 -> CMYK LUT" "$work/rgb8.tif" sRGB8_to_CMYK8 \
    "$rastapply" -o "$work/cmyk.icc" "$work/rgb8.tif" "$work/out.tif"
row "sRGB16 -> CMYK LUT (-w)" "$work/rgb16.tif" sRGB16_to_CMYK16 \
    "$rastapply" -w -o "$work/cmyk.icc" "$work/rgb16.tif" "$work/out.tif"
row "sRGB8 -> RGB shaper" "$work/rgb8.tif" sRGB8_to_RGB8_shaper \
    "$rastapply" -o "$work/display.icc" "$work/rgb8.tif" "$work/out.tif"
row "sRGB16 -> RGB shaper (-w)" "$work/rgb16.tif" sRGB16_to_RGB16_shaper \
    "$rastapply" -w -o "$work/display.icc" "$work/rgb16.tif" "$work/out.tif"
row "CMYK8 -> sRGB" "$work/cmyk8.tif" CMYK8_to_sRGB8 \
    "$rastapply" -i "$work/cmyk.icc" "$work/cmyk8.tif" "$work/out.tif"
row "CMYK8 -> sRGB16 (-w)" "$work/cmyk8.tif" CMYK16_to_sRGB16 \
    "$rastapply" -w -i "$work/cmyk.icc" "$work/cmyk8.tif" "$work/out.tif"
# Set-up: 16 x 16 pixels, so the time is opening profiles and precalculating.
row "set-up sRGB -> CMYK LUT" "$work/rgb8_tiny.tif" "-" \
    "$rastapply" -o "$work/cmyk.icc" "$work/rgb8_tiny.tif" "$work/out.tif"
row "set-up sRGB -> RGB shaper" "$work/rgb8_tiny.tif" "-" \
    "$rastapply" -o "$work/display.icc" "$work/rgb8_tiny.tif" "$work/out.tif"
row "set-up CMYK -> sRGB" "$work/cmyk8_tiny.tif" "-" \
    "$rastapply" -i "$work/cmyk.icc" "$work/cmyk8_tiny.tif" "$work/out.tif"
