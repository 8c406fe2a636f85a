#!/usr/bin/env python3
"""Whether a derive's cost per token stays flat as one item grows: rustc's
macro-expansion time (-Ztime-passes, `expand_crate`, with -Zunpretty=expanded
so that rustc stops after expansion) of a crate holding one item of N parts
deriving Add, per input token, for fieldops and for the syn-based derive
(benches/syn_ops), from N = 1,000 to 100,000.

Run by hand (not by CI), from anywhere:

    python3 benches/scaling.py                        # every shape, N = 1k, 10k, 100k
    python3 benches/scaling.py --sizes 1000,30000 --shapes variant_named
    python3 benches/scaling.py --fieldops /path/to/other/checkout   # another fieldops

Needs what benches/compile_time.py needs for its syn flavour (syn 1, quote 1
and proc-macro2 1 from Debian's packages). The shapes:

  struct          struct S { f0: u8, ..., fN: u8 }
  tuple_struct    struct S(u8, ..., u8)
  enum_variants   enum E { V0(u8), ..., VN(u8) }
  variant_named   enum E { V { f0: u8, ..., fN: u8 } }
  variant_tuple   enum E { V(u8, ..., u8) }
  type_params     struct S<T0, ..., TN> { f0: T0, ..., fN: TN }
  where_clause    struct S<T> where [T; 0]: Copy, ..., [T; N]: Copy { a: T }

Times are wall-clock seconds of one rustc (the least of --runs), so they
carry the machine's noise; the tokens are the item's, counted from its text.
Prints a Markdown table: seconds, and microseconds per token, per shape, N
and derive.
"""

import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ beside the benches
sys.path.insert(0, str(Path(__file__).resolve().parent))
import compile_time as ct  # noqa: E402

SHAPES = {
    "struct": lambda n: "struct S { " + ", ".join(f"f{i}: u8" for i in range(n)) + " }",
    "tuple_struct": lambda n: "struct S(" + ", ".join("u8" for _ in range(n)) + ");",
    "enum_variants": lambda n: "enum E { " + ", ".join(f"V{i}(u8)" for i in range(n)) + " }",
    "variant_named": lambda n: "enum E { V { " + ", ".join(f"f{i}: u8" for i in range(n)) + " } }",
    "variant_tuple": lambda n: "enum E { V(" + ", ".join("u8" for _ in range(n)) + ") }",
    "type_params": lambda n: "struct S<" + ", ".join(f"T{i}" for i in range(n)) + "> { "
    + ", ".join(f"f{i}: T{i}" for i in range(n)) + " }",
    "where_clause": lambda n: "struct S<T> where " + ", ".join(f"[T; {i}]: Copy" for i in range(n))
    + " { a: T }",
}

TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*|\d+|\S")


def expand_seconds(source, dep, dylib):
    """rustc's macro-expansion time for `source`, stopping after expansion."""
    p = subprocess.run(
        ["rustc", "--edition=2021", "--crate-type=lib", str(source), "--extern", f"{dep}={dylib}",
         "-Ztime-passes", "-Zunpretty=expanded"],
        env=dict(os.environ, RUSTC_BOOTSTRAP="1"), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        text=True, check=True)
    for line in p.stderr.splitlines():
        m = re.match(r"time:\s+([\d.]+);.*\bexpand_crate$", line.strip())
        if m:
            return float(m.group(1))
    sys.exit(f"scaling.py: no expand_crate time for {source}:\n{p.stderr}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sizes", default="1000,10000,100000")
    ap.add_argument("--shapes", default=",".join(SHAPES))
    ap.add_argument("--runs", type=int, default=1, help="timed runs, the least kept (default %(default)s)")
    ap.add_argument("--fieldops", type=Path, default=ct.REPO, help="the fieldops checkout (default: this one)")
    ap.add_argument("--no-syn", dest="syn", action="store_false", help="time fieldops only")
    ap.add_argument("--work", type=Path, default=ct.REPO / "target" / "scaling-bench")
    args = ap.parse_args()
    work, target = ct.enter_work(args.work)
    flavours = [("fieldops", "fieldops", args.fieldops.resolve())]
    if args.syn:
        flavours.append(("syn", "syn_ops", ct.syn_setup(work)))
    # Each proc-macro built once, by cargo, through a crate that uses it.
    dylibs = {name: ct.proc_macro_dylib(work, target, dep, path) for name, dep, path in flavours}
    rows = []
    for shape in args.shapes.split(","):
        for n in (int(s) for s in args.sizes.split(",")):
            item = SHAPES[shape](n)
            tokens = len(TOKEN.findall(item))
            row = [shape, n, tokens]
            for name, dep, _ in flavours:
                source = work / f"{shape}_{n}_{name}.rs"
                source.write_text(f"#![allow(dead_code)]\n#[derive({dep}::Add)]\n{item}\n")
                best = min(expand_seconds(source, dep, dylibs[name]) for _ in range(args.runs))
                row += [best, best / tokens * 1e6]
            rows.append(row)
            print("\t".join(str(x) for x in row), flush=True)
    names = [f for f, _, _ in flavours]
    print("\n| shape | N | tokens | " + " | ".join(f"{f} s | {f} µs/token" for f in names) + " |")
    print("|---|---|---|" + "---|---|" * len(names))
    for r in rows:
        cells = [r[0], f"{r[1]:,}", f"{r[2]:,}"]
        for i in range(len(names)):
            cells += [f"{r[3 + 2 * i]:.3f}", f"{r[4 + 2 * i]:.2f}"]
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
