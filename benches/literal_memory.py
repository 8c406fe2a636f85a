#!/usr/bin/env python3
"""The memory of one rustc that expands a derive on an item carrying one huge
literal: `rustc --emit=metadata` of

    #[derive(ops::Add)]      (`--extern ops=` the derive's proc-macro)
    #[doc = "xxx…"]          (a literal of --megabytes MB)
    struct S { a: u8 }

for fieldops, for the syn-based derive (benches/syn_ops) and for a derive
that returns nothing (rustc's own share). For each it prints the peak
address space (VmPeak, read from /proc/PID/status every 10 ms) and the peak
resident set (the kernel's high-water mark, VmHWM, as wait4 reports it when
the process ends), in MiB; with --least-limit, also the least address-space
limit (`ulimit -v`, RLIMIT_AS, bisected to 8 MiB) under which rustc still
compiles the item with a literal of --limit-megabytes MB.

Run by hand (not by CI), from anywhere:

    python3 benches/literal_memory.py                      # 100 MB, the three derives
    python3 benches/literal_memory.py --least-limit        # and the 10 MB case's least limit
    python3 benches/literal_memory.py --fieldops /path/to/other/checkout --no-syn

Needs what benches/compile_time.py needs for its syn flavour (syn 1, quote 1
and proc-macro2 1 from Debian's packages). Peak RSS is exact; VmPeak can miss
a reservation that lives less than the poll interval; the least limit moves
by up to 128 MiB between runs with how many of rustc's threads reserve a
malloc arena, so --runs repeats every figure and the least and greatest are
printed.
"""

import argparse
import os
import resource
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ beside the benches
sys.path.insert(0, str(Path(__file__).resolve().parent))
import compile_time as ct  # noqa: E402

NOTHING = """extern crate proc_macro;
use proc_macro::TokenStream;

#[proc_macro_derive(Add)]
pub fn add(_: TokenStream) -> TokenStream {
    TokenStream::new()
}
"""


def nothing_setup(work):
    """A proc-macro crate whose Add derive returns no tokens."""
    crate = work / "nothing_ops"
    (crate / "src").mkdir(parents=True, exist_ok=True)
    (crate / "Cargo.toml").write_text(
        '[package]\nname = "nothing_ops"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
        "[lib]\nproc-macro = true\n\n[workspace]\n")
    (crate / "src" / "lib.rs").write_text(NOTHING)
    return crate


def source(work, megabytes):
    """The item, whose derive crate is `ops` (each run names its own)."""
    path = work / f"literal_{megabytes}mb.rs"
    if not path.exists():
        doc = "x" * (megabytes * 1000 * 1000)
        path.write_text(f'#![allow(dead_code)]\n#[derive(ops::Add)]\n#[doc = "{doc}"]\nstruct S {{ a: u8 }}\n')
    return path


def rustc(path, dylib, out):
    return ["rustc", "--edition=2021", "--crate-type=lib", "--emit=metadata", "-o", str(out), str(path),
            "--extern", f"ops={dylib}"]


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(argv):
    """(VmPeak, peak RSS) in MiB of one run of `argv`, which must succeed."""
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        peak = max(peak, status_kib(p.pid, "VmPeak:"))
        time.sleep(0.01)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if status != 0:
        sys.exit(f"literal_memory.py: {' '.join(argv[:6])} … failed:\n{err[-2000:]}")
    return peak / 1024, usage.ru_maxrss / 1024


def passes_under(argv, mib):
    """Whether `argv` succeeds under an address-space limit of `mib` MiB; a
    run that has not ended after a minute (some allocation failures leave
    rustc waiting) has not."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (mib << 20, mib << 20))
    try:
        r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=limit,
                           timeout=60)
    except subprocess.TimeoutExpired:
        return False
    return r.returncode == 0


def least_limit(argv, low=64, high=8192, step=8):
    """The least RLIMIT_AS in MiB (to `step`) under which `argv` succeeds."""
    if not passes_under(argv, high):
        sys.exit(f"literal_memory.py: {' '.join(argv[:6])} … fails even under {high} MiB")
    while high - low > step:
        mid = (low + high) // 2
        if passes_under(argv, mid):
            high = mid
        else:
            low = mid
    return high


def spread(values, fmt="{:.0f}"):
    lo, hi = min(values), max(values)
    return fmt.format(lo) if fmt.format(lo) == fmt.format(hi) else f"{fmt.format(lo)}–{fmt.format(hi)}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--megabytes", type=int, default=100, help="the literal's size (default %(default)s)")
    ap.add_argument("--least-limit", action="store_true", help="also bisect the least `ulimit -v`")
    ap.add_argument("--limit-megabytes", type=int, default=10,
                    help="the literal's size for --least-limit (default %(default)s)")
    ap.add_argument("--runs", type=int, default=3, help="runs of every figure (default %(default)s)")
    ap.add_argument("--fieldops", type=Path, default=ct.REPO, help="the fieldops checkout (default: this one)")
    ap.add_argument("--no-syn", dest="syn", action="store_false", help="leave out the syn-based derive")
    ap.add_argument("--work", type=Path, default=ct.REPO / "target" / "literal-memory-bench")
    args = ap.parse_args()
    work, target = ct.enter_work(args.work)
    flavours = [("fieldops", "fieldops", args.fieldops.resolve())]
    if args.syn:
        flavours.append(("syn-based derive", "syn_ops", ct.syn_setup(work)))
    flavours.append(("a derive that returns nothing", "nothing_ops", nothing_setup(work)))
    dylibs = {dep: ct.proc_macro_dylib(work, target, dep, path) for _, dep, path in flavours}

    header = f"| derive | {args.megabytes} MB literal: VmPeak | peak RSS |"
    rule = "| --- | --- | --- |"
    if args.least_limit:
        header += f" {args.limit_megabytes} MB literal: least `ulimit -v` |"
        rule += " --- |"
    rows = []
    for name, dep, _ in flavours:
        argv = rustc(source(work, args.megabytes), dylibs[dep], work / f"{dep}.rmeta")
        figures = [measure(argv) for _ in range(args.runs)]
        row = f"| {name} | {spread([f[0] for f in figures])} | {spread([f[1] for f in figures])} |"
        if args.least_limit:
            small = rustc(source(work, args.limit_megabytes), dylibs[dep], work / f"{dep}.rmeta")
            row += f" {spread([least_limit(small) for _ in range(args.runs)])} |"
        rows.append(row)
        print(row, file=sys.stderr, flush=True)
    print(f"MiB; {args.runs} runs each, the least and greatest shown when they differ\n")
    print(header)
    print(rule)
    print("\n".join(rows))


if __name__ == "__main__":
    main()
