# Shared by the program benchmarks (sourced, with $work set to a scratch
# folder): best wall seconds (bash's clock, to the millisecond) and peak KiB
# of three runs of a command, after one warm-up run.
measure() {
  "$@" >/dev/null 2>&1
  local best="" peak=0
  for _ in 1 2 3; do
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>&1
    local secs kib
    secs=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
    read -r kib < "$work/time.txt"
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$best $peak"
}
