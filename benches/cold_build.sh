#!/usr/bin/env bash
# What fieldops costs a clean build: `cargo build` from an empty target
# directory, dev and release profiles, wall and CPU time (user + system of
# cargo and everything it runs), side by side with
#
#   empty    a proc-macro crate with one derive that returns nothing: the floor
#            that rustc and cargo cost any proc-macro crate;
#   syn      a proc-macro crate whose derive parses with syn 1 (features derive,
#            parsing, printing) and generates with quote and proc-macro2, the
#            stack a syn-based derive crate brings; the crates come from
#            Debian's librust-syn-dev, librust-quote-dev and
#            librust-proc-macro2-dev through a directory source replacement
#            written into the temporary workspace;
#   fieldops a copy of this checkout's crate (taken at the start), built as
#            build.rs builds it by default (one translation unit per run of
#            engine_sources.txt, side by side), as fieldops-unity with
#            FIELDOPS_UNITY=1 (one unit) and as
#            fieldops-parallel with FIELDOPS_UNITY=0 (one per source);
#   fieldops-before  with FIELDOPS_BEFORE=DIR, the crate of another checkout
#            (an earlier commit, say) built by default, beside this one in
#            the same runs; FIELDOPS_BEFORE="DIR1 DIR2 ..." adds
#            fieldops-before2 and on, one for each further checkout.
#
# By default each of these proc-macro crates is built as a user's build
# builds it: as the one dependency (by path) of a consumer crate whose
# lib.rs is empty, so that Cargo gives the proc-macro, its build script and
# the syn stack the profile's build-override settings (in dev and release
# alike: opt-level 0 and, with cargo 1.95 though not Debian's 1.65, no
# debug info, so build.rs sees DEBUG=false), and the timed build includes
# the consumer's own (tiny) compile. With COLD_ROOT=1 each proc-macro crate
# is instead the root package of its own build: its library then gets the
# profile's own settings (in dev `-C debuginfo=2`, and DEBUG=true for
# build.rs, so the engine is compiled with -g), while the syn stack, being
# dependencies, keeps the build-override ones.
#
# Run by hand, not by CI:  bash benches/cold_build.sh [RUNS]   (default 5)
# PROFILES="dev" measures the dev profile only (default "dev release").
# VARIANTS="syn fieldops" builds only those of the variants above (default
# all; syn is needed for the ratios), the checkouts of FIELDOPS_BEFORE in any
# case.
# Needs hyperfine and the three Debian packages (apt-get install hyperfine
# librust-syn-dev librust-quote-dev librust-proc-macro2-dev). Each profile is
# one hyperfine call in which the variants alternate run by run (--runs 1 per
# entry, after one untimed warm-up build of each); medians and the ratios to
# the syn stack are printed, the raw runs kept in the workspace (printed at
# the end) as JSON.
set -euo pipefail

runs=${1:-5}
repo=$(cd "$(dirname "$0")/.." && pwd)
registry=/usr/share/cargo/registry
for tool in hyperfine cargo python3; do
  command -v "$tool" >/dev/null || { echo "cold_build.sh: $tool not found" >&2; exit 1; }
done
for crate in syn-1 quote-1 proc-macro2-1; do
  ls -d "$registry/$crate".* >/dev/null 2>&1 ||
    { echo "cold_build.sh: no $crate.* under $registry (apt-get install librust-syn-dev)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/fieldops-cold-build.XXXXXX)
export CARGO_INCREMENTAL=0

# fieldops, as a user's build would see it: the crate's files only (the
# manifest, the build script and the modules and lists it reads, the README
# and licences at the top, and src/).
copy_crate() { # from to
  mkdir -p "$2"
  for f in "$1"/*.rs "$1"/*.toml "$1"/*.txt "$1"/*.md "$1"/LICENSE*; do
    [ -f "$f" ] && cp "$f" "$2/"
  done
  cp -r "$1/src" "$2/"
}
copy_crate "$repo" "$work/fieldops"
befores=()
k=0
for dir in ${FIELDOPS_BEFORE:-}; do # fieldops-before, fieldops-before2, ...
  k=$((k + 1))
  name=fieldops-before
  if [ $k -gt 1 ]; then name+=$k; fi
  copy_crate "$dir" "$work/$name"
  befores+=("$name")
done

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

# The reference: a derive on syn + quote + proc-macro2.
mkdir -p "$work/syn/src" "$work/.cargo"
cat > "$work/syn/Cargo.toml" <<'EOF'
[package]
name = "syn_derive"
version = "0.0.0"
edition = "2021"

[lib]
proc-macro = true

[dependencies]
syn = { version = "1", features = ["derive", "parsing", "printing"] }
quote = "1"
proc-macro2 = "1"

[workspace]
EOF
# For every build under the workspace: only the syn stack has dependencies.
cat > "$work/.cargo/config.toml" <<EOF
[source.crates-io]
replace-with = "debian-packages"

[source.debian-packages]
directory = "$registry"
EOF
cat > "$work/syn/src/lib.rs" <<'EOF'
use proc_macro::TokenStream;
use quote::quote;
use syn::{parse_macro_input, DeriveInput};

#[proc_macro_derive(Marker)]
pub fn marker(input: TokenStream) -> TokenStream {
    let input = parse_macro_input!(input as DeriveInput);
    let name = &input.ident;
    let (impl_generics, type_generics, where_clause) = input.generics.split_for_impl();
    quote!(impl #impl_generics ::core::marker::Unpin for #name #type_generics #where_clause {}).into()
}
EOF

# A user of each crate: a library with an empty lib.rs and the crate as its
# one dependency.
consumer() { # crate-directory package
  mkdir -p "$work/use-$1/src"
  cat > "$work/use-$1/Cargo.toml" <<EOF
[package]
name = "user"
version = "0.0.0"
edition = "2021"

[dependencies]
$2 = { path = "../$1" }

[workspace]
EOF
  : > "$work/use-$1/src/lib.rs"
}
consumer empty empty_derive
consumer syn syn_derive
consumer fieldops fieldops
for name in ${befores[@]+"${befores[@]}"}; do consumer "$name" fieldops; done
for dir in "$work"/syn "$work"/use-*; do (cd "$dir" && cargo generate-lockfile --offline -q); done

variants=(${VARIANTS:-empty syn fieldops fieldops-unity fieldops-parallel})
variants+=(${befores[@]+"${befores[@]}"})
crate_of() { case $1 in fieldops-before*) echo "$1" ;; fieldops*) echo fieldops ;; *) echo "$1" ;; esac; }
if [ -n "${COLD_ROOT:-}" ]; then # the proc-macro crate itself is built
  dir_of() { echo "$work/$(crate_of "$1")"; }
else # its consumer is built
  dir_of() { echo "$work/use-$(crate_of "$1")"; }
fi
target_of() { echo "$work/target-$1"; }
build_cmd() { # variant profile
  local env=""
  [ "$1" = fieldops-unity ] && env="FIELDOPS_UNITY=1 "
  [ "$1" = fieldops-parallel ] && env="FIELDOPS_UNITY=0 "
  local release=""
  [ "$2" = release ] && release=" --release"
  echo "cd $(dir_of "$1") && ${env}cargo build --offline -q${release} --target-dir $(target_of "$1")"
}

summary="$work/summary.tsv"
printf 'profile\tvariant\twall_s\tcpu_s\twall_vs_syn\tcpu_vs_syn\n' > "$summary"
for profile in ${PROFILES:-dev release}; do
  for v in "${variants[@]}"; do # warm-up: sources and compilers in the page cache
    rm -rf "$(target_of "$v")"
    bash -c "$(build_cmd "$v" "$profile")"
  done
  args=(hyperfine --runs 1 --style basic --export-json "$work/$profile.json"
        --prepare "rm -rf $(for v in "${variants[@]}"; do printf '%s ' "$(target_of "$v")"; done)")
  for ((r = 0; r < runs; r++)); do
    for v in "${variants[@]}"; do args+=(-n "$v" "$(build_cmd "$v" "$profile")"); done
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
syn_wall, syn_cpu, _ = med["syn"]
with open(summary, "a") as out:
    for name, (wall, cpu, n) in med.items():
        print(f"{profile:8} {name:15} wall {wall:6.2f} s  cpu {cpu:6.2f} s  "
              f"vs syn: wall {wall / syn_wall:4.2f}x  cpu {cpu / syn_cpu:4.2f}x  ({n} runs)")
        out.write(f"{profile}\t{name}\t{wall:.3f}\t{cpu:.3f}\t{wall / syn_wall:.3f}\t{cpu / syn_cpu:.3f}\n")
EOF
done
echo "built as $([ -n "${COLD_ROOT:-}" ] && echo 'the root package' || echo "a consumer's dependency")"
echo "nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg); $(rustc --version); $(c++ --version | head -1)"
echo "runs and summary: $work"
