# What the end-to-end benchmarks share; sourced, with `runs` and `scratch`
# set by the script.

# Best wall time (s) and its peak resident memory (KiB) of RUNS runs.
measure() {
  local best="" mem=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" ||
      { cat "$scratch/err" >&2; exit 1; }
    read -r t m <"$scratch/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; mem=$m; fi
  done
  echo "$best $mem"
}

# plasma_page SIDE FILE [convert options before FILE...]: a square page
# with structure in every channel, the same on every run (ImageMagick's
# fixed random start): a plasma, made small and scaled up (a large plasma
# takes minutes).
plasma_page() {
  local side=$1 file=$2
  shift 2
  convert -seed 1 -size 1000x1000 plasma:fractal -resize "${side}x${side}!" -depth 8 "$@" "$file"
}

# report WIDTH LABEL REF_S HOST_S REF_KIB HOST_KIB REF_FILE HOST_FILE: one
# row of times, memory in MiB, sizes and the host's ratios to the reference.
report() {
  local width=$1 label=$2 rt=$3 ht=$4 rm=$5 hm=$6
  printf "%-${width}s %9.2f %9.2f %7.2f %9.0f %9.0f %7.2f %10d %10d\n" "$label" "$rt" "$ht" \
    "$(awk "BEGIN{print $ht / $rt}")" "$(awk "BEGIN{print $rm / 1024}")" \
    "$(awk "BEGIN{print $hm / 1024}")" "$(awk "BEGIN{print $hm / $rm}")" \
    "$(stat -c %s "$7")" "$(stat -c %s "$8")"
}
