#!/usr/bin/env bash
# What fieldops costs a clean build: `cargo build` of a user's crate from an
# empty target directory, in instructions (callgrind over every process of
# the build) and in wall and CPU time, side by side with a syn-based derive
# of the same ten traits, in two projects:
#
#   alone        the user's crate depends on the derive crate only;
#   beside syn   it also depends on serde with its derive feature, so that
#                serde_derive has built syn already, as in most projects:
#                what the derive crate adds there is the question a user
#                of such a project asks.
#
# The derive crates:
#
#   empty    a proc-macro crate with one derive that returns nothing: the
#            floor that rustc and cargo cost any proc-macro crate;
#   syn      benches/syn_ops, the ten derives on syn 1 (its default
#            features), quote and proc-macro2;
#   fieldops a copy of this checkout's crate (taken at the start);
#   fieldops-before  with FIELDOPS_BEFORE=DIR, the crate of another checkout
#            (an earlier commit, say), measured in the same runs;
#            FIELDOPS_BEFORE="DIR1 DIR2 ..." adds fieldops-before2 and on.
#
# The user's crate has ten types that derive the ten traits (none for
# `empty`, whose derive does nothing); with serde, one more type derives
# Serialize. The crates of the syn stack and serde come from Debian's
# packages through a directory source replacement written into the
# temporary workspace. Each figure is given as the difference to the same
# project without the derive crate (`none`: the user's crate alone, or
# with serde alone), so it is what adding the derive crate costs.
#
# Instructions (dev profile, `cargo build -j1`, each build once: callgrind
# counts exactly, whatever the machine's load) come with a breakdown of
# fieldops' own processes: each engine unit's cc1plus, the assembler,
# rustc compiling build.rs, running it, rustc compiling the library, the
# links, cargo. Wall and CPU time (user + system of cargo and everything it
# runs) are medians of hyperfine runs in which the builds alternate run by
# run, at cargo's default job count or JOBS=N; wall times are noisy on a
# loaded machine.
#
# Run by hand, not by CI:  bash benches/cold_build.sh [RUNS]   (default 5)
# PROFILES="dev" times the dev profile only (default "dev release");
# INSTRUCTIONS=0 skips the callgrind builds, RUNS 0 the timed ones;
# PARALLEL=N runs N callgrind builds at once (default 4); DERIVES="syn
# fieldops" builds only those of the derive crates above (default all), the
# checkouts of FIELDOPS_BEFORE in any case.
# Needs hyperfine, valgrind and Debian's packages: apt-get install hyperfine
# valgrind librust-syn-dev librust-quote-dev librust-proc-macro2-dev
# librust-serde-dev librust-serde-derive-dev.
set -euo pipefail

runs=${1:-5}
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/benches/debian_crates.sh"
for tool in hyperfine cargo python3 valgrind; do
  command -v "$tool" >/dev/null || { echo "cold_build.sh: $tool not found" >&2; exit 1; }
done
need_debian_crates cold_build.sh syn-1 quote-1 proc-macro2-1 serde-1 serde_derive-1
# The toolchain's own cargo and rustc, not rustup's proxies, so that the
# proxies' processes are not counted.
sysroot=$(rustc --print sysroot)
export RUSTC=$sysroot/bin/rustc CARGO_INCREMENTAL=0
cargo=$sysroot/bin/cargo

work=$(mktemp -d /tmp/fieldops-cold-build.XXXXXX)

copy_crate "$repo" "$work/fieldops"
derives=(${DERIVES:-empty syn fieldops})
k=0
for dir in ${FIELDOPS_BEFORE:-}; do # fieldops-before, fieldops-before2, ...
  k=$((k + 1))
  name=fieldops-before
  if [ $k -gt 1 ]; then name+=$k; fi
  copy_crate "$dir" "$work/$name"
  derives+=("$name")
done
mkdir -p "$work/syn"
cp -r "$repo/benches/syn_ops/Cargo.toml" "$repo/benches/syn_ops/src" "$work/syn/"

# The floor: a proc-macro crate with one derive and nothing else.
mkdir -p "$work/empty/src"
cat > "$work/empty/Cargo.toml" <<'EOF'
[package]
name = "empty_derive"
version = "0.0.0"
edition = "2021"

[lib]
proc-macro = true

[workspace]
EOF
cat > "$work/empty/src/lib.rs" <<'EOF'
extern crate proc_macro;
use proc_macro::TokenStream;

#[proc_macro_derive(Nothing)]
pub fn nothing(_input: TokenStream) -> TokenStream {
    TokenStream::new()
}
EOF

use_debian_crates "$work"

package_of() { # derive crate -> its package name
  case $1 in empty) echo empty_derive ;; syn) echo syn_ops ;; *) echo fieldops ;; esac
}
# The user's crate: project (alone, serde) and derive crate (or none).
user() { # project derive
  local dir=$work/$1-$2
  mkdir -p "$dir/src"
  {
    printf '[package]\nname = "user"\nversion = "0.0.0"\nedition = "2021"\n\n[dependencies]\n'
    [ "$2" = none ] || echo "$(package_of "$2") = { path = \"../$2\" }"
    [ "$1" = alone ] || echo 'serde = { version = "1", features = ["derive"] }'
    printf '\n[workspace]\n'
  } > "$dir/Cargo.toml"
  : > "$dir/src/lib.rs"
  if [ "$2" != none ] && [ "$2" != empty ]; then
    echo "use $(package_of "$2")::{Add, AddAssign, BitAnd, BitAndAssign, BitOr, BitOrAssign, BitXor, BitXorAssign, Sub, SubAssign};" >> "$dir/src/lib.rs"
    for t in 0 1 2 3 4 5 6 7 8 9; do
      echo "#[derive(Add, Sub, BitAnd, BitOr, BitXor, AddAssign, SubAssign, BitAndAssign, BitOrAssign, BitXorAssign)] pub struct T$t { pub a: u32, pub b: u64, pub c: u8 }" >> "$dir/src/lib.rs"
    done
  fi
  [ "$1" = alone ] || echo '#[derive(serde::Serialize)] pub struct Record { pub name: String, pub count: u32 }' >> "$dir/src/lib.rs"
  (cd "$dir" && "$cargo" generate-lockfile --offline -q)
}
builds=()
for project in alone serde; do
  for derive in none "${derives[@]}"; do
    user "$project" "$derive"
    builds+=("$project-$derive")
  done
done
build_cmd() { # build profile [jobs]
  local release="" jobs=""
  [ "$2" = release ] && release=" --release"
  [ -n "${3:-}" ] && jobs=" -j$3"
  echo "cd $work/$1 && $cargo build --offline -q$release$jobs --target-dir $work/target-$1"
}

# Instructions: one callgrind build of each, PARALLEL at a time.
if [ "${INSTRUCTIONS:-1}" != 0 ]; then
  traced() { # build
    local out=$work/cg-$1
    rm -rf "$out" "$work/target-$1"
    mkdir -p "$out"
    (cd "$work/$1" && valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out/cg.%p" \
      "$cargo" build --offline -q -j1 --target-dir "$work/target-$1" 2>"$out/log") ||
      { echo "cold_build.sh: the traced build of $1 failed (see $out/log)" >&2; exit 1; }
  }
  export -f traced
  export work cargo
  printf '%s\n' "${builds[@]}" | xargs -P "${PARALLEL:-4}" -I{} bash -c 'traced {}'
  python3 - "$work" "${builds[@]}" <<'EOF' | tee "$work/instructions.txt"
import glob, os, re, sys
work, builds = sys.argv[1], sys.argv[2:]

def part(cmd):
    """What a traced process was, from its command line."""
    words = cmd.split()
    program = os.path.basename(words[0]) if words else "?"
    if program.startswith("rustc"):
        name = re.search(r"--crate-name (\S+)", cmd)
        if not name or name.group(1) == "___":
            return "cargo's rustc queries"
        return {"build_script_build": "rustc: build.rs", "user": "rustc: the user's crate"}.get(
            name.group(1), "rustc: " + name.group(1))
    if program.startswith("build-script-build"):
        return "build.rs, running"
    if program == "cc1plus":
        unit = re.search(r"(\w+)\.cpp", cmd)
        return "cc1plus: " + (unit.group(1) if unit else "?")
    if program in ("cc", "collect2", "ld", "ld.bfd", "ld.gold", "rust-lld", "lto-wrapper"):
        return "link: " + ("build.rs" if "build_script_build" in cmd else "the crates")
    if program in ("as", "ar", "cargo"):
        return program
    if program in ("c++", "g++", "clang++") or program.startswith("g++-"):
        return "c++ driver"
    return program

counts = {}
for build in builds:
    parts = counts[build] = {}
    for path in glob.glob(os.path.join(work, "cg-" + build, "cg.*")):
        cmd, n = "", 0
        with open(path, errors="replace") as f:
            for line in f:
                if line.startswith("cmd:"):
                    cmd = line[4:].strip()
                elif line.startswith(("summary:", "totals:")):
                    n = max(n, int(line.split()[1]))
        parts[part(cmd)] = parts.get(part(cmd), 0) + n
total = {b: sum(p.values()) for b, p in counts.items()}
G = 1e9
print("Instructions of a cold `cargo build -j1`, dev profile, minus the same project without the derive crate:")
print()
print("| derive crate | alone | beside syn (serde_derive built) |")
print("|---|---|---|")
for derive in dict.fromkeys(b.split("-", 1)[1] for b in builds):
    if derive == "none":
        continue
    cells = [f"{(total[f'{p}-{derive}'] - total[f'{p}-none']) / G:.2f} G" for p in ("alone", "serde")]
    print(f"| {derive} | {cells[0]} | {cells[1]} |")
for build in builds:
    if "fieldops" not in build:
        continue
    base = counts[build.split("-", 1)[0] + "-none"]
    print()
    print(f"{build}, by process (minus the project without it):")
    print()
    print("| part | instructions |")
    print("|---|---|")
    added = {name: n - base.get(name, 0) for name, n in counts[build].items()}
    for name, n in sorted(added.items(), key=lambda kv: -kv[1]):
        if abs(n) >= 1e6:
            print(f"| {name} | {n / G:.3f} G |")
    print(f"| total | {(total[build] - sum(base.values())) / G:.3f} G |")
EOF
fi

# Wall and CPU time: one hyperfine call per profile, the builds alternating.
summary="$work/summary.tsv"
printf 'profile\tbuild\twall_s\tcpu_s\n' > "$summary"
if [ "$runs" != 0 ]; then
  for profile in ${PROFILES:-dev release}; do
    for b in "${builds[@]}"; do # warm-up: sources and compilers in the page cache
      rm -rf "$work/target-$b"
      bash -c "$(build_cmd "$b" "$profile" "${JOBS:-}")"
    done
    args=(hyperfine --runs 1 --style basic --export-json "$work/$profile.json"
          --prepare "rm -rf $(for b in "${builds[@]}"; do printf '%s ' "$work/target-$b"; done)")
    for ((r = 0; r < runs; r++)); do
      for b in "${builds[@]}"; do args+=(-n "$b" "$(build_cmd "$b" "$profile" "${JOBS:-}")"); done
    done
    "${args[@]}" > "$work/$profile.log"
    python3 - "$work/$profile.json" "$profile" "$summary" <<'EOF'
import json, statistics, sys
path, profile, summary = sys.argv[1:]
results = json.load(open(path))["results"]
med = {}
for name in dict.fromkeys(r["command"] for r in results):
    mine = [r for r in results if r["command"] == name]
    med[name] = (statistics.median(r["times"][0] for r in mine),
                 statistics.median(r["user"] + r["system"] for r in mine), len(mine))
print(f"\n{profile}: wall / CPU, medians, added to the project without the derive crate\n")
print("| derive crate | alone | beside syn (serde_derive built) |")
print("|---|---|---|")
with open(summary, "a") as out:
    for name, (wall, cpu, n) in med.items():
        out.write(f"{profile}\t{name}\t{wall:.3f}\t{cpu:.3f}\n")
for derive in dict.fromkeys(n.split("-", 1)[1] for n in med):
    if derive == "none":
        continue
    cells = []
    for project in ("alone", "serde"):
        (wall, cpu, n), (w0, c0, _) = med[f"{project}-{derive}"], med[f"{project}-none"]
        cells.append(f"+{wall - w0:.2f} s / +{cpu - c0:.2f} s ({n} runs)")
    print(f"| {derive} | {cells[0]} | {cells[1]} |")
EOF
  done
fi
echo
echo "nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg); $("$RUSTC" --version); $(c++ --version | head -1); jobs ${JOBS:-as many as cores}"
echo "runs, callgrind files and summary: $work"
