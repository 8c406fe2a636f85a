#!/usr/bin/env bash
# How many compile jobs a cold `cargo build -jN` runs at once: a user's crate
# that depends on this checkout's fieldops and on serde with its derive
# feature (so that syn's and serde's rustc compete with fieldops' C++
# compilers), built from an empty target directory while a sampler reads
# /proc every few milliseconds and counts, among cargo's descendants, the
# rustc processes and the C++ compilers proper (cc1plus, cc1, clang). With
# fieldops' build script on Cargo's jobserver the count never passes N.
#
# Run by hand, not by CI:  bash benches/job_count.sh [N]   (default 2)
# Needs python3 and Debian's librust-serde-dev and librust-serde-derive-dev
# (and what they bring: syn, quote, proc-macro2).
set -euo pipefail

jobs=${1:-2}
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/benches/debian_crates.sh"
need_debian_crates job_count.sh serde-1 serde_derive-1 syn-1
work=$(mktemp -d /tmp/fieldops-job-count.XXXXXX)
trap 'rm -rf "$work"' EXIT

copy_crate "$repo" "$work/fieldops"
use_debian_crates "$work"
mkdir -p "$work/user/src"
cat > "$work/user/Cargo.toml" <<'EOF'
[package]
name = "user"
version = "0.0.0"
edition = "2021"

[dependencies]
fieldops = { path = "../fieldops" }
serde = { version = "1", features = ["derive"] }

[workspace]
EOF
cat > "$work/user/src/lib.rs" <<'EOF'
#[derive(fieldops::Add, serde::Serialize)]
pub struct Pair {
    pub a: u32,
    pub b: u32,
}
EOF
(cd "$work/user" && cargo generate-lockfile --offline -q)

cd "$work/user"
CARGO_INCREMENTAL=0 cargo build --offline -q -j"$jobs" --target-dir "$work/target" &
python3 - $! "$jobs" <<'EOF'
import os, sys, time
root, jobs = int(sys.argv[1]), int(sys.argv[2])
compilers = {"rustc", "cc1plus", "cc1", "clang", "clang++"}

def table():
    """pid -> (parent, name) for every process still there."""
    procs = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            procs[int(entry)] = (int(stat[stat.rindex(")") + 2:].split()[1]), name)
    return procs

samples, most, seen_at_most = {}, 0, []
while True:
    procs = table()
    if root not in procs:
        break
    children = {}
    for pid, (parent, _) in procs.items():
        children.setdefault(parent, []).append(pid)
    running, todo = [], list(children.get(root, []))
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        if procs[pid][1] in compilers:
            running.append(procs[pid][1])
    samples[len(running)] = samples.get(len(running), 0) + 1
    if len(running) > most:
        most, seen_at_most = len(running), sorted(running)
    time.sleep(0.003)
print(f"cargo build -j{jobs}: {sum(samples.values())} samples; compile jobs at once -> samples:")
for n in sorted(samples):
    print(f"  {n}: {samples[n]}")
print(f"most at once: {most} ({', '.join(seen_at_most)})")
sys.exit(1 if most > jobs else 0)
EOF
status=$?
wait
exit $status
