#!/usr/bin/env bash
# photoapply over a 24-Mpixel RGB JPEG converted to the synthetic CMYK
# printer, next to the codec floor and to what the engine's transform
# benchmark predicts for the same pixels and profiles. The floor is djpeg
# plus cjpeg of the same file at the same quality, each timed alone (cjpeg
# with its default 2 x 2 chroma sampling, and with every component at full
# resolution as photoapply stores them from quality 70 up), and
# photoapply_floor, which decodes the same file and encodes the output
# layout photoapply writes (four full-resolution YCCK components) with no
# colour transform. Run by scripts/bench after the release
# build; BUILD names another build tree. Prints wall time (best of 3 after a
# warm-up run) and peak resident memory of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
photoapply=$build/bin/photoapply
engine_bench=$build/bench/transform_bench
quality=90
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v djpeg >/dev/null || ! command -v cjpeg >/dev/null; then
  echo "djpeg and cjpeg (libjpeg-turbo-progs) are needed for the codec floor" >&2
  exit 1
fi

g++ -std=c++20 -O2 -I engine -I "$build/include" -I tests/support bench/photoapply_inputs.cpp \
    "$build/lib/libtintwell.a" -ljpeg -lm -o "$work/photoapply_inputs"
g++ -std=c++20 -O2 bench/photoapply_floor.cpp -ljpeg -o "$work/photoapply_floor"
"$work/photoapply_inputs" "$work"

pixels=$((6000 * 4000))

# measure COMMAND...: best wall seconds and peak KiB (bench/measure.sh).
source bench/measure.sh

# Predicted seconds for the pixels from the engine benchmark's Mpix/s.
predict() {
  [ -x "$engine_bench" ] || { echo "-"; return; }
  local rate
  rate=$("$engine_bench" --benchmark_filter="^$1/noisy/" --benchmark_format=csv 2>/dev/null |
         awk -F, '/^name,/ { for (i = 1; i <= NF; i++) if ($i ~ /Mpix/) col = i; next }
                  col && NF >= col { v = $col } END { print v }')
  if [ -z "$rate" ]; then echo "-"; else awk -v p="$pixels" -v r="$rate" 'BEGIN { printf "%.3f", p / (r * 1e6) }'; fi
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
printf '%-44s %8s %9s\n' "run" "seconds" "peak MiB"
last=""
row() {
  local name=$1; shift
  read -r secs kib < <(measure "$@")
  printf '%-44s %8s %9s\n' "$name" "$secs" "$(mib "$kib")"
  last=$secs
}

row "djpeg (to PPM)" djpeg -outfile "$work/rgb.ppm" "$work/rgb.jpg"
decode=$last
row "cjpeg -quality $quality (from PPM)" cjpeg -quality $quality -outfile "$work/floor.jpg" "$work/rgb.ppm"
encode=$last
row "cjpeg -quality $quality -sample 1x1" \
    cjpeg -quality $quality -sample 1x1 -outfile "$work/floor.jpg" "$work/rgb.ppm"
encode_full=$last
row "same-layout floor (RGB in, YCCK 1x1 out)" "$work/photoapply_floor" $quality "$work/rgb.jpg" "$work/floor.jpg"
layout=$last
row "photoapply -q$quality sRGB -> CMYK LUT" \
    "$photoapply" -q$quality -o "$work/cmyk.icc" "$work/rgb.jpg" "$work/out.jpg"
program=$last
row "set-up sRGB -> CMYK (16 x 16)" \
    "$photoapply" -q$quality -o "$work/cmyk.icc" "$work/rgb_tiny.jpg" "$work/out.jpg"
engine=$(predict sRGB8_to_CMYK8)
echo "engine sRGB8_to_CMYK8/noisy for 24 Mpixel: $engine s"
if [ "$engine" != "-" ]; then
  awk -v d="$decode" -v c="$encode" -v f="$encode_full" -v l="$layout" -v e="$engine" -v p="$program" 'BEGIN {
    printf "floor djpeg + cjpeg: %.3f s; with -sample 1x1: %.3f s; same layout: %.3f s\n", d + c, d + f, l
    printf "target floor + 1.15 x engine: %.3f s (1x1: %.3f s, same layout: %.3f s); photoapply %.3f s\n",
           d + c + 1.15 * e, d + f + 1.15 * e, l + 1.15 * e, p }'
fi
