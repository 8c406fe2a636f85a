#!/usr/bin/env bash
# What each of build.rs's translation units costs the C++ compiler, in
# instructions (callgrind over the compiler driver and everything it runs:
# cc1plus and the assembler), exact whatever the machine's load: each run of
# engine_sources.txt between `# [unit]` lines as build.rs compiles it, each
# source alone, and all of them as one unit. The figures to balance the runs
# by: the slowest run sets the wall time of the engine's build, their sum its
# CPU time.
#
# Run by hand, not by CI:  bash benches/unit_costs.sh [JOBS]   (default 8)
# CXX (default c++) and OPT (default -Og, what a dev build uses) choose the
# compiler and the optimisation; the other flags are build.rs's for GCC and
# Clang on Linux. Needs valgrind.
set -euo pipefail

jobs=${1:-8}
repo=$(cd "$(dirname "$0")/.." && pwd)
command -v valgrind >/dev/null || { echo "unit_costs.sh: valgrind not found" >&2; exit 1; }
work=$(mktemp -d /tmp/fieldops-unit-costs.XXXXXX)
trap 'rm -rf "$work"' EXIT

# unit NAME SOURCE...: a generated unit that includes the sources by their
# path under src/, as build.rs writes it.
unit() {
  local name=$1
  shift
  : >"$work/$name.cpp"
  for source in "$@"; do echo "#include \"${source#src/}\"" >>"$work/$name.cpp"; done
}

runs=0
run=()
all=()
while read -r line; do
  line=${line%$'\r'}
  if [[ $line == "# [unit]" ]]; then
    ((${#run[@]})) && { runs=$((runs + 1)); unit "run$runs" "${run[@]}"; }
    run=()
  elif [[ -n $line && $line != \#* ]]; then
    run+=("$line")
    all+=("$line")
    unit "alone-$(basename "$line" .cpp)" "$line"
  fi
done <"$repo/engine_sources.txt"
((${#run[@]})) && { runs=$((runs + 1)); unit "run$runs" "${run[@]}"; }
unit all "${all[@]}"

export CXX=${CXX:-c++} OPT=${OPT:--Og} repo work
count() { # unit name -> "name instructions"
  local out=$work/cg-$1
  mkdir -p "$out"
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out/cg.%p" \
    "$CXX" "$OPT" -fno-asynchronous-unwind-tables -fno-unwind-tables -std=c++17 -fPIC -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -fno-profile-arcs \
    -fno-test-coverage -fno-profile-generate -I"$repo/src" -c "$work/$1.cpp" -o "$out/unit.o" 2>"$out/log"
  echo "$1 $(cat "$out"/cg.* | awk '/^summary:/ { n += $2 } END { print n }')"
}
export -f count
for f in "$work"/*.cpp; do basename "$f" .cpp; done | xargs -P "$jobs" -I{} bash -c 'count {}' >"$work/counts"

sort -k1,1V "$work/counts" | awk -v runs="$runs" '
  /^run/ { sum += $2; if ($2 > max) max = $2 }
  { printf "%-24s %7.3f G\n", $1, $2 / 1e9 }
  END { printf "%d runs: %.3f G in all, the slowest %.3f G\n", runs, sum / 1e9, max / 1e9 }'
echo "$("$CXX" --version | head -1), $OPT"
