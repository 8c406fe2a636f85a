#!/usr/bin/env python3
"""What the derives cost a user's build: `cargo check` of a generated crate
whose types derive every applicable fieldops derive, against the same crate
with the impls written out by hand, and against the same crate deriving them
with a syn-based derive of the same ten traits.

Run by hand (not by CI), from anywhere:

    python3 benches/compile_time.py                      # N = 1000: instructions and wall time
    python3 benches/compile_time.py --sizes 200,1000,3000 --no-instructions
    python3 benches/compile_time.py --sizes 200 --runs 3 --commands check,build

Needs cmake and a C++ compiler, valgrind (instructions), hyperfine (wall
time) and syn 1, quote 1 and proc-macro2 1 from Debian's packages under
/usr/share/cargo/registry:

    apt-get install valgrind hyperfine librust-syn-dev librust-quote-dev librust-proc-macro2-dev

For each N it writes three crates under the work directory (default
target/compile-time-bench):

  derive_N   N types (named structs of 2-8 numeric fields, tuple structs,
             generic structs with bounds, a const parameter and a where
             clause, enums with tuple, named and unit variants), each with
             `#[derive(fieldops::...)]` for every derive that applies to it;
  hand_N     the same source with the derives replaced by the impls the
             engine generates, printed by tools/fieldops_expand (built here
             with CMake), so the two crates cannot drift apart;
  syn_N      the same source deriving from benches/syn_ops, the ten derives
             written on syn + quote + proc-macro2 (taken from Debian's
             packages through a directory source replacement in the work
             directory's .cargo/config.toml), which generate the same impls.

All share one target directory, so fieldops and syn_ops are built once, and
each crate is checked once before anything is measured (dependencies ready).

Instructions, the headline figure (valgrind needed; --no-instructions skips
it): the single rustc that `cargo check -v` runs for each crate is run again
under callgrind, with the same arguments, once per flavour. callgrind counts
instructions exactly, whatever the machine's load. Printed: the instructions
of each rustc process and their ratio to the hand-written crate; the
instructions that ran inside the derive's own library (callgrind's
per-object totals: the self cost of every function in libfieldops-*.so, or
libsyn_ops-*.so), over the derive calls; and the ten functions of the
library with the highest self cost. The callgrind files stay in the work
directory for callgrind_annotate.

Wall time beside it (hyperfine needed; --no-wall skips it): hyperfine times
`cargo check` (and `cargo build` with --commands) of the user crate alone,
CARGO_INCREMENTAL=0, every lib.rs touched before every run, the flavours
alternating run by run (one hyperfine call per N and command, each entry
--runs 1). Medians, the ratio to hand-written and the time per derive call.

Everything lands in results.json and results.tsv in the work directory; a
gnuplot PNG of check time against N (and of instructions, when counted) is
drawn when gnuplot is installed.

With --proc-macro-time it samples (perf) the CPU time one check spends inside
the fieldops library; with --expand-profile it reads rustc's own timing of
macro expansion (`-Ztime-passes`, RUSTC_BOOTSTRAP=1) for derive and hand.
"""

import argparse
import collections
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
REGISTRY = Path("/usr/share/cargo/registry")
FLAVOURS = ("derive", "hand", "syn")
# The proc-macro library whose own instructions are counted, per flavour.
LIBRARY = {"derive": "libfieldops-", "syn": "libsyn_ops-"}

BINARY = ["Add", "Sub", "BitAnd", "BitOr", "BitXor"]
ASSIGN = [d + "Assign" for d in BINARY]
ARITH = ["Add", "Sub", "AddAssign", "SubAssign"]
INTS = ["u8", "u16", "u32", "u64", "i8", "i16", "i32", "i64", "usize", "i128"]
FLOATS = ["f32", "f64"]


def derive_attr(derives):
    return "#[derive(" + ", ".join("fieldops::" + d for d in derives) + ")]"


def named_struct(i, types, derives):
    count = 2 + i % 7  # 2 to 8 fields
    fields = "".join(f"    pub f{k}: {types[(i + k) % len(types)]},\n" for k in range(count))
    return f"{derive_attr(derives)}\npub struct Named{i} {{\n{fields}}}\n", len(derives)


def tuple_struct(i):
    count = 2 + i % 3
    fields = ", ".join(f"pub {INTS[(i + k) % len(INTS)]}" for k in range(count))
    derives = BINARY + ASSIGN
    return f"{derive_attr(derives)}\npub struct Tuple{i}({fields});\n", len(derives)


def generic_struct(i):
    derives = BINARY + ASSIGN
    text = (
        f"{derive_attr(derives)}\n"
        f"pub struct Generic{i}<T: Copy + Default, U, const N: usize = {1 + i % 4}>\n"
        f"where\n    U: Clone + ::core::fmt::Debug,\n{{\n"
        f"    pub a: T,\n    pub b: U,\n    pub c: {INTS[i % len(INTS)]},\n}}\n"
    )
    return text, len(derives)


def mixed_enum(i):
    derives = BINARY
    variants = []
    for k in range(3 + i % 4):
        ty = INTS[(i + k) % len(INTS)]
        kind = k % 3
        if kind == 0:
            variants.append(f"    T{k}({ty}, {ty}),")
        elif kind == 1:
            variants.append(f"    N{k} {{ x: {ty}, y: {ty} }},")
        else:
            variants.append(f"    U{k},")
    body = "\n".join(variants)
    return f"{derive_attr(derives)}\npub enum Mixed{i} {{\n{body}\n}}\n", len(derives)


def generate(n):
    """The derive crate's lib.rs for n types, and its number of derive calls."""
    parts = ["//! Generated by benches/compile_time.py.\n#![allow(dead_code)]\n"]
    calls = 0
    for i in range(n):
        kind = i % 6
        if kind in (0, 1):
            text, c = named_struct(i, INTS, BINARY + ASSIGN)
        elif kind == 2:
            text, c = named_struct(i, FLOATS, ARITH)
        elif kind == 3:
            text, c = tuple_struct(i)
        elif kind == 4:
            text, c = generic_struct(i)
        else:
            text, c = mixed_enum(i)
        parts.append(text)
        calls += c
    return "\n".join(parts), calls


def run(cmd, **kw):
    print("+", " ".join(str(c) for c in cmd), file=sys.stderr, flush=True)
    return subprocess.run(cmd, check=True, **kw)


def build_expand_tool(work):
    build = work / "cmake"
    run(["cmake", "-S", str(REPO), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
         "-DFIELDOPS_CARGO_TESTS=OFF"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", str(build), "--target", "fieldops_expand", "--parallel"],
        stdout=subprocess.DEVNULL)
    return build / "fieldops_expand"


def snapshot(dest):
    """A copy of the crate's own files, so edits to the checkout during a run
    (a shared working tree) cannot rebuild fieldops between measured runs."""
    if dest.exists():
        shutil.rmtree(dest)
    dest.mkdir(parents=True)
    # The manifest, the build script and the modules and lists it reads, the
    # README and licences: the files at the top, and src/.
    for path in REPO.iterdir():
        if path.is_file() and (path.suffix in (".rs", ".toml", ".txt", ".md") or path.name.startswith("LICENSE")):
            shutil.copy2(path, dest / path.name)
    shutil.copytree(REPO / "src", dest / "src")
    return dest


def syn_setup(work):
    """benches/syn_ops copied into the work directory, and the directory
    source replacement that makes cargo take syn, quote and proc-macro2 from
    Debian's packages (cargo reads .cargo/config.toml from its working
    directory up, so every cargo here runs in the work directory)."""
    dest = work / "syn_ops"
    if dest.exists():
        shutil.rmtree(dest)
    shutil.copytree(REPO / "benches" / "syn_ops", dest, ignore=shutil.ignore_patterns("target", "Cargo.lock"))
    (work / ".cargo").mkdir(exist_ok=True)
    (work / ".cargo" / "config.toml").write_text(
        '[source.crates-io]\nreplace-with = "debian-packages"\n\n'
        f'[source.debian-packages]\ndirectory = "{REGISTRY}"\n')
    return dest


def write_crate(path, name, source, dependency):
    """A library crate; `dependency` is (name, path) of its proc-macro, or None."""
    (path / "src").mkdir(parents=True, exist_ok=True)
    deps = f'{dependency[0]} = {{ path = "{dependency[1]}" }}\n' if dependency else ""
    (path / "Cargo.toml").write_text(
        f'[package]\nname = "{name}"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n'
        f"[lib]\npath = \"src/lib.rs\"\n\n[dependencies]\n{deps}\n[workspace]\n"
    )
    (path / "src" / "lib.rs").write_text(source)


def enter_work(path):
    """The work directory at `path`, made and entered (cargo reads
    .cargo/config.toml from there), with no incremental builds; and its
    target directory."""
    work = path.resolve()
    work.mkdir(parents=True, exist_ok=True)
    os.chdir(work)
    os.environ["CARGO_INCREMENTAL"] = "0"
    return work, work / "target"


def proc_macro_dylib(work, target, dep, path):
    """The dylib of proc-macro crate `dep` at `path` (dev profile, as a user's
    check builds it), built by cargo through a crate that derives its Add."""
    crate = work / f"build_{dep}"
    source = f"#![allow(dead_code)]\n#[derive({dep}::Add)]\nstruct S(u8);\n"
    write_crate(crate, f"build_{dep}", source, (dep, str(path)))
    run(cargo("check", crate, target))
    found = sorted((target / "debug" / "deps").glob(f"lib{dep}-*.so"), key=lambda p: p.stat().st_mtime)
    return found[-1]


def cargo(command, crate, target, *extra):
    return ["cargo", command, "--quiet", "--offline", "--lib", *extra,
            "--manifest-path", str(crate / "Cargo.toml"), "--target-dir", str(target)]


def shell(argv):
    return " ".join(f"'{a}'" if re.search(r"[^\w./=:-]", a) else a for a in argv)


def time_runs(work, label, commands, touch, runs):
    """Runs hyperfine once with the variants alternating, --runs 1 each entry."""
    args = ["hyperfine", "--runs", "1", "--style", "basic", "--prepare", touch,
            "--export-json", str(work / f"{label}.json")]
    for _ in range(runs):
        for name, argv in commands:
            args += ["-n", name, "cd " + shell([str(work)]) + " && " + shell(argv)]
    run(args, stdout=subprocess.DEVNULL)
    results = json.loads((work / f"{label}.json").read_text())["results"]
    out = {}
    for name, _ in commands:
        mine = [r for r in results if r["command"] == name]
        out[name] = {
            "wall": [r["times"][0] for r in mine],
            "cpu": [r["user"] + r["system"] for r in mine],
        }
    return out


def rustc_command(crate, target):
    """The rustc command line `cargo check -v` runs for the crate itself."""
    (crate / "src" / "lib.rs").touch()
    argv = ["cargo", "check", "-v", "--offline", "--lib", "--manifest-path", str(crate / "Cargo.toml"),
            "--target-dir", str(target)]
    p = subprocess.run(argv, capture_output=True, text=True, check=True)
    for line in p.stderr.splitlines():
        m = re.match(r"\s*Running `(.*)`$", line)
        if m and f"--crate-name {crate.name} " in m.group(1):
            return shlex.split(m.group(1))
    sys.exit(f"compile_time.py: no rustc command for {crate.name} in cargo check -v:\n{p.stderr}")


def callgrind(crate, target, out):
    """Runs the crate's rustc under callgrind, writing `out`."""
    argv = rustc_command(crate, target)
    run(["valgrind", "--tool=callgrind", "--trace-children=no", f"--callgrind-out-file={out}", "--"] + argv,
        cwd=crate, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def callgrind_costs(path):
    """(total instructions, self instructions per object, per (object, function))
    of a callgrind output file (--dump-instr=no, the Ir event only)."""
    names = {}  # (kind, id) -> name, for the compressed "(id) name" form

    def name(kind, value):
        m = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[(kind, m.group(1))] = m.group(2)
        return names[(kind, m.group(1))]

    per_fn = collections.Counter()
    total = None
    ob = fn = None
    after_calls = False
    with open(path, errors="replace") as f:
        for line in f:
            c = line[0]
            if c.isdigit() or c in "+-*":
                if after_calls:
                    after_calls = False  # a call's inclusive cost, not self
                    continue
                fields = line.split()
                if len(fields) > 1:
                    per_fn[(ob, fn)] += int(fields[1])
            elif line.startswith("fn="):
                fn = name("fn", line[3:].rstrip("\n"))
            elif line.startswith("ob="):
                ob = name("ob", line[3:].rstrip("\n"))
            elif line.startswith("calls="):
                after_calls = True
            elif line.startswith(("fl=", "fi=", "fe=")):
                name("fl", line[3:].rstrip("\n"))
            elif line.startswith(("cfn=", "cfi=", "cfl=")):
                # Names defined in a call line are shared with fn=/fl=.
                kind = "fn" if line.startswith("cfn=") else "fl"
                name(kind, line[4:].rstrip("\n"))
            elif line.startswith("cob="):
                name("ob", line[4:].rstrip("\n"))
            elif line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
    per_ob = collections.Counter()
    for (o, _), cost in per_fn.items():
        per_ob[o] += cost
    return total or sum(per_ob.values()), per_ob, per_fn


def library_share(per_ob, per_fn, prefix):
    """Self instructions inside the object whose file name starts with
    `prefix`, and its functions by self cost."""
    objects = [o for o in per_ob if o and Path(o).name.startswith(prefix)]
    inside = sum(per_ob[o] for o in objects)
    functions = sorted(((cost, f) for (o, f), cost in per_fn.items() if o in objects), reverse=True)
    return inside, functions


def kind_of(function):
    """Which part of the library a function (callgrind's demangled name) is:
    the C++ engine (its names carry parameter lists), the Rust bridge, the
    proc_macro client compiled into the library, or other Rust code (std
    generics instantiated for the bridge and the client)."""
    if "(" in function.split("{{")[0] and not function.startswith("<"):
        return "engine (C++)"
    if function.startswith(("fieldops::bridge", "<fieldops::bridge")):
        return "bridge (Rust)"
    if "proc_macro::" in function.split("<")[0] or function.startswith("<proc_macro::"):
        return "proc_macro client"
    return "other Rust (std generics, entry points)"


def expand_seconds(crate, target, env):
    """rustc's own time for macro expansion of the crate, from -Ztime-passes."""
    (crate / "src" / "lib.rs").touch()
    p = subprocess.run(
        ["cargo", "rustc", "--quiet", "--offline", "--lib", "--profile", "check",
         "--manifest-path", str(crate / "Cargo.toml"), "--target-dir", str(target),
         "--", "-Ztime-passes"],
        env=dict(env, RUSTC_BOOTSTRAP="1"), capture_output=True, text=True, check=True)
    for line in p.stderr.splitlines():
        m = re.match(r"time:\s+([\d.]+);.*\bexpand_crate$", line.strip())
        if m:
            return float(m.group(1))
    return None


def time_in_proc_macro(argv, crate, work):
    """CPU seconds the command spends inside the fieldops proc-macro library
    (the Rust bridge, the C++ engine and the proc_macro client code built into
    it): its share of perf's CPU-clock samples times the CPU time of the run
    (the kernel may thin the samples out, which leaves the shares as they are)."""
    import resource
    (crate / "src" / "lib.rs").touch()
    data = work / "perf-proc-macro.data"
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "1000", "-o", str(data), "--"] + argv,
                   check=True, capture_output=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    p = subprocess.run(["perf", "report", "-i", str(data), "--sort", "dso", "-F", "period,dso", "--stdio"],
                       capture_output=True, text=True, check=True)
    ours = total = 0
    for line in p.stdout.splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[0].isdigit():
            total += int(fields[0])
            if fields[1].startswith("libfieldops-"):
                ours += int(fields[0])
    return cpu * ours / total if total else 0.0


def requirements(args, flavours):
    """What the chosen measurements need, and what is missing of it."""
    tools = ["cmake", "cargo"]
    if args.instructions:
        tools.append("valgrind")
    if args.wall:
        tools.append("hyperfine")
    if args.proc_macro_time:
        tools.append("perf")
    missing = [t for t in tools if not shutil.which(t)]
    if "syn" in flavours:
        for crate in ("syn-1", "quote-1", "proc-macro2-1"):
            if not list(REGISTRY.glob(crate + ".*")):
                missing.append(f"{crate}.* under {REGISTRY}")
    if missing:
        sys.exit("compile_time.py: missing " + ", ".join(missing) + "\n(apt-get install valgrind hyperfine "
                 "cmake librust-syn-dev librust-quote-dev librust-proc-macro2-dev; perf for --proc-macro-time)")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sizes", default="1000", help="comma-separated N (default %(default)s)")
    ap.add_argument("--flavours", default=",".join(FLAVOURS),
                    help="which crates: derive, hand, syn (default %(default)s; hand is the reference)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per flavour (default %(default)s)")
    ap.add_argument("--commands", default="check", help="cargo commands timed (default %(default)s)")
    ap.add_argument("--no-instructions", dest="instructions", action="store_false",
                    help="skip the callgrind instruction counts")
    ap.add_argument("--no-wall", dest="wall", action="store_false", help="skip the hyperfine wall times")
    ap.add_argument("--top", type=int, default=10, help="functions listed per library (default %(default)s)")
    ap.add_argument("--work", type=Path, default=REPO / "target" / "compile-time-bench")
    ap.add_argument("--fieldops", type=Path,
                    help="the fieldops crate to use (default: a copy of this checkout's, taken at the start)")
    ap.add_argument("--plot", type=Path,
                    help="PNG of check time (and instructions) against N, drawn by gnuplot "
                         "(default: WORK/compile_time.png)")
    ap.add_argument("--proc-macro-time", action="store_true",
                    help="also sample (perf) the CPU time one cargo check spends inside the fieldops library")
    ap.add_argument("--expand-profile", action="store_true",
                    help="also read rustc's expansion time (-Ztime-passes, RUSTC_BOOTSTRAP=1)")
    args = ap.parse_args()
    flavours = [f for f in FLAVOURS if f in args.flavours.split(",")]
    if "hand" not in flavours:
        sys.exit("compile_time.py: the hand flavour is the reference every ratio is taken to")
    requirements(args, flavours)

    work, target = enter_work(args.work)
    expand_tool = build_expand_tool(work)
    fieldops = args.fieldops.resolve() if args.fieldops else snapshot(work / "fieldops")
    syn_ops = syn_setup(work) if "syn" in flavours else None

    rows = []
    for n in [int(s) for s in args.sizes.split(",")]:
        source, calls = generate(n)
        crates = {}
        for flavour in flavours:
            crate = crates[flavour] = work / f"{flavour}_{n}"
            if flavour == "derive":
                write_crate(crate, crate.name, source, ("fieldops", fieldops))
            elif flavour == "syn":
                write_crate(crate, crate.name, source.replace("fieldops::", "syn_ops::"), ("syn_ops", syn_ops))
            else:
                hand = subprocess.run([str(expand_tool)], input=source, capture_output=True, text=True)
                if hand.returncode != 0:
                    sys.exit(f"fieldops_expand failed: {hand.stderr}")
                write_crate(crate, crate.name, hand.stdout, None)
            # Dependencies built, caches warm: one unmeasured check of each.
            run(cargo("check", crate, target))

        if args.instructions:
            row = {"n": n, "calls": calls, "command": "instructions"}
            counts = {}
            for flavour in flavours:
                out = work / f"callgrind.{flavour}_{n}"
                callgrind(crates[flavour], target, out)
                total, per_ob, per_fn = callgrind_costs(out)
                counts[flavour] = total
                row[f"{flavour}_instructions"] = total
                if flavour in LIBRARY:
                    inside, functions = library_share(per_ob, per_fn, LIBRARY[flavour])
                    row[f"{flavour}_library_instructions"] = inside
                    row[f"{flavour}_library_per_call"] = inside / calls
                    row[f"{flavour}_top"] = [(f, cost / calls) for cost, f in functions[:args.top]]
                    if flavour == "derive":
                        kinds = collections.Counter()
                        for cost, f in functions:
                            kinds[kind_of(f)] += cost
                        row["derive_parts_per_call"] = {k: v / calls for k, v in kinds.most_common()}
            hand = counts["hand"]
            line = f"N={n:5} calls={calls:6} instructions (rustc checking the crate, callgrind):"
            for flavour in flavours:
                row[f"ratio_{flavour}"] = counts[flavour] / hand
                line += f"\n  {flavour:6} {counts[flavour] / 1e9:7.3f} G  / hand {counts[flavour] / hand:6.3f}"
                if flavour != "hand":
                    line += f"  {(counts[flavour] - hand) / calls / 1e3:6.1f}k more per call"
                if flavour in LIBRARY:
                    line += (f"  inside {LIBRARY[flavour]}*.so {row[f'{flavour}_library_instructions'] / 1e9:.3f} G"
                             f" = {row[f'{flavour}_library_per_call'] / 1e3:.1f}k per call")
            if "derive_parts_per_call" in row:
                line += "\n  inside libfieldops-*.so per call: " + ", ".join(
                    f"{k} {v / 1e3:.1f}k" for k, v in row["derive_parts_per_call"].items())
            for flavour in flavours:
                if flavour in LIBRARY:
                    line += f"\n  top {args.top} functions inside {LIBRARY[flavour]}*.so, self instructions per call:"
                    for f, per in row[f"{flavour}_top"]:
                        line += f"\n    {per / 1e3:7.2f}k  {f}"
            rows.append(row)
            print(line, flush=True)

        if args.wall:
            touch = shell(["touch"] + [str(c / "src/lib.rs") for c in crates.values()])
            for command in args.commands.split(","):
                commands = [(flavour, cargo(command, crates[flavour], target)) for flavour in flavours]
                t = time_runs(work, f"{command}_{n}", commands, touch, args.runs)
                h = statistics.median(t["hand"]["wall"])
                hc = statistics.median(t["hand"]["cpu"])
                row = {"n": n, "calls": calls, "command": command, "runs": args.runs}
                line = f"N={n:5} calls={calls:6} cargo {command} (median of {args.runs}):"
                for flavour in flavours:
                    w = statistics.median(t[flavour]["wall"])
                    c = statistics.median(t[flavour]["cpu"])
                    row.update({f"{flavour}_wall": w, f"{flavour}_cpu": c, f"{flavour}_runs": t[flavour]["wall"],
                                f"ratio_{flavour}": w / h, f"ratio_cpu_{flavour}": c / hc})
                    line += (f"\n  {flavour:6} {w:7.3f} s [{min(t[flavour]['wall']):.2f}-{max(t[flavour]['wall']):.2f}]"
                             f"  / hand {w / h:5.3f} (cpu {c / hc:5.3f})")
                    if flavour != "hand":
                        row[f"{flavour}_us_per_call"] = (w - h) / calls * 1e6
                        line += f"  {(w - h) / calls * 1e6:6.1f} us more per call"
                rows.append(row)
                print(line, flush=True)

        if args.proc_macro_time and "derive" in crates:
            spent = time_in_proc_macro(cargo("check", crates["derive"], target), crates["derive"], work)
            rows.append({"n": n, "calls": calls, "command": "in_proc_macro", "derive_cpu": spent,
                         "derive_us_per_call": spent / calls * 1e6})
            print(f"N={n:5} calls={calls:6} inside the fieldops library: {spent:.3f} s CPU, "
                  f"{spent / calls * 1e6:.1f} us/call", flush=True)
        if args.expand_profile and "derive" in crates:
            env = dict(os.environ)
            de, he = expand_seconds(crates["derive"], target, env), expand_seconds(crates["hand"], target, env)
            if de is not None and he is not None:
                per = (de - he) / calls * 1e6
                rows.append({"n": n, "calls": calls, "command": "expand_crate",
                             "derive_wall": de, "hand_wall": he, "derive_us_per_call": per})
                print(f"N={n:5} calls={calls:6} expand_crate  derive {de:.3f} s  hand {he:.3f} s  "
                      f"{per:.1f} us/call", flush=True)

    (work / "results.json").write_text(json.dumps(rows, indent=1))
    with open(work / "results.tsv", "w") as f:
        f.write("n\tcalls\tmeasure\tflavour\tvalue\tratio_to_hand\tlibrary_per_call\n")
        nan = float("nan")
        for r in rows:
            if r["command"] == "instructions":
                for fl in flavours:
                    f.write(f"{r['n']}\t{r['calls']}\tinstructions\t{fl}\t{r[fl + '_instructions']}\t"
                            f"{r['ratio_' + fl]:.4f}\t{r.get(fl + '_library_per_call', nan):.0f}\n")
            elif "hand_wall" in r and "ratio_hand" in r:
                for fl in flavours:
                    f.write(f"{r['n']}\t{r['calls']}\t{r['command']}_wall\t{fl}\t{r[fl + '_wall']:.4f}\t"
                            f"{r['ratio_' + fl]:.4f}\tnan\n")
    print(f"results: {work / 'results.tsv'}")
    plot(rows, flavours, args.plot or work / "compile_time.png", work)


def plot(rows, flavours, png, work):
    """Instructions and `cargo check` time against N per flavour, with gnuplot."""
    if not shutil.which("gnuplot"):
        print("no plot (gnuplot not found)")
        return
    title = {"derive": "#[derive(fieldops::...)]", "hand": "hand-written impls", "syn": "syn-based derive"}
    panels = []
    for measure, key, scale, ylabel in (("instructions", "_instructions", 1e9, "instructions of rustc (G, callgrind)"),
                                        ("check", "_wall", 1, "seconds (median)")):
        mine = sorted((r for r in rows if r["command"] == measure), key=lambda r: r["n"])
        if not mine:
            continue
        data = work / f"{measure}.dat"
        data.write_text("".join(
            f"{r['n']} " + " ".join(f"{r[fl + key] / scale:.4f}" for fl in flavours) + "\n" for r in mine))
        lines = ", ".join(f'"{data}" using 1:{k + 2} with linespoints lw 2 pt {5 + 2 * k} title "{title[fl]}"'
                          for k, fl in enumerate(flavours))
        panels.append(f'set title "{"rustc checking the crate" if measure == "instructions" else "cargo check"}"\n'
                      f'set ylabel "{ylabel}"\nplot {lines}\n')
    if not panels:
        print("no plot (no instructions or check rows)")
        return
    script = f"""
set terminal pngcairo noenhanced size {600 * len(panels)},480 font ",11"
set output "{png}"
set multiplot layout 1,{len(panels)}
set xlabel "types in the crate (N)"
set key top left
set grid
set xrange [0:*]
set yrange [0:*]
set offsets 0, graph 0.05, 0, 0
{"".join(panels)}
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(f"plot: {png}")


if __name__ == "__main__":
    main()
