#!/usr/bin/env python3
"""One-token mutations of valid type definitions, judged by rustc's parser.

The property: where rustc's parser rejects a mutated item, the derive reports
a parse error; where it accepts one, the derive expands it or refuses it
exactly as the baseline build does (the build before the parser read a
grammar, given with --baseline).

    mutation_property.py run --build DIR [--baseline BIN] [--items N] [--mutants N]
        [--seed S] [--write-corpus FILE --corpus-size N]
    mutation_property.py check-corpus FILE --rustc RUSTC

`run` makes N valid items with the definition fuzzer's generator (random
choices replayed with FIELDOPS_FUZZ_PRINT), mutates each by one token with
DIR/fuzz/definition_mutations, has rustc parse every mutant on its own
(`-Zparse-crate-root-only`, the parser only), and prints the share of the
mutants rustc rejects that each build rejects, and every mutant that breaks
the property. With --write-corpus it writes a sample of the judged mutants
for `definition_mutations replay` (the CTest mutated_definitions).

`check-corpus` asks rustc again about every case of such a file and fails
when its verdict changed.
"""

import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

SEPARATOR = "\x1e"


def rustc_accepts(rustc, path):
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    result = subprocess.run(
        [rustc, "-Zparse-crate-root-only", "--edition=2021", "--crate-type=lib",
         "--color=never", path, "-o", os.devnull],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return result.returncode == 0


def rustc_verdicts(rustc, items, workdir, jobs):
    paths = []
    for n, item in enumerate(items):
        path = os.path.join(workdir, f"m{n}.rs")
        with open(path, "w", encoding="utf-8") as f:
            f.write(item + "\n")
        paths.append(path)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(lambda p: rustc_accepts(rustc, p), paths))


def judge(binary, mutants):
    data = "".join(m + SEPARATOR for m in mutants).encode()
    out = subprocess.run([binary, "judge"], input=data, stdout=subprocess.PIPE, check=True)
    verdicts = out.stdout.decode().split("\n")[:-1]
    assert len(verdicts) == len(mutants), (len(verdicts), len(mutants))
    return verdicts


def generate_items(build, count, rng, workdir):
    seeds = os.path.join(workdir, "seeds")
    os.makedirs(seeds)
    for n in range(count):
        with open(os.path.join(seeds, f"s{n:05}"), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(rng.randrange(16, 400))))
    replay = os.path.join(build, "fuzz", "definition_fuzzer_replay")
    env = dict(os.environ, FIELDOPS_FUZZ_PRINT="1")
    out = subprocess.run([replay, seeds], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True)
    return out.stdout


def run(args):
    rng = random.Random(args.seed)
    mutator = os.path.join(args.build, "fuzz", "definition_mutations")
    with tempfile.TemporaryDirectory() as workdir:
        items = generate_items(args.build, args.items, rng, workdir)
        out = subprocess.run([mutator, "mutate", str(args.seed), str(args.mutants)],
                             input=items, stdout=subprocess.PIPE, check=True)
        mutants = out.stdout.decode().split(SEPARATOR)[:-1]
        accepted = rustc_verdicts(args.rustc, mutants, workdir, args.jobs)
    after = judge(mutator, mutants)
    before = judge(args.baseline, mutants) if args.baseline else None

    # A mutant that does not lex (a lifetime's quote moved away from its
    # name) never reaches a derive: rustc stops in its lexer.
    unlexable = {n for n, v in enumerate(after) if v.startswith("unlexable ")}
    rejected = [n for n, ok in enumerate(accepted) if not ok and n not in unlexable]
    def share(verdicts):
        hit = sum(1 for n in rejected if verdicts[n].startswith("parse-error "))
        return hit, len(rejected)
    print(f"{len(mutants)} mutants of {args.items} generated items, {len(unlexable)} of them "
          f"unlexable and left out; rustc's parser rejects {len(rejected)}, accepts "
          f"{sum(accepted)}")
    for name, verdicts in (("before", before), ("after", after)):
        if verdicts is None:
            continue
        hit, total = share(verdicts)
        kinds = {}
        for n in rejected:
            if not verdicts[n].startswith("parse-error "):
                kind = verdicts[n].split(" ", 1)[0]
                kinds[kind] = kinds.get(kind, 0) + 1
        print(f"{name}: parse error on {hit} of {total} rejected "
              f"({100.0 * hit / max(total, 1):.1f}%); otherwise {kinds}")

    broken = 0
    for n, mutant in enumerate(mutants):
        if n in unlexable:
            continue
        if not accepted[n]:
            ok = after[n].startswith("parse-error ")
            why = "rustc rejects it"
        else:
            ok = before is None or after[n] == before[n]
            why = f"rustc accepts it; before: {before[n] if before else '?'}"
        if not ok:
            broken += 1
            if broken <= args.show:
                print(f"BROKEN: {mutant}\n  {why}; after: {after[n]}")
    print(f"{broken} mutants break the property")

    if args.write_corpus:
        if before is None:
            sys.exit("--write-corpus needs --baseline: accepted cases record its verdict")
        # Cases that hold today, rejected and accepted ones alike, one line
        # each (items with a line break inside a literal are left out, and
        # so are the longest, the deep nests, to keep the file small).
        chosen = [n for n in range(len(mutants))
                  if "\n" not in mutants[n] and len(mutants[n]) <= 600 and "\t" not in mutants[n] and n not in unlexable
                  and (after[n].startswith("parse-error ") if not accepted[n]
                       else after[n] == before[n])]
        rng.shuffle(chosen)
        chosen = sorted(chosen[:args.corpus_size])
        with open(args.write_corpus, "w", encoding="utf-8") as f:
            f.write("# One-token mutations of generated type definitions (see\n"
                    "# fuzz/mutation_property.py). rejected: rustc's parser rejects the\n"
                    "# item; accepted: it parses, and the derive's verdict before the\n"
                    "# parser read a grammar follows.\n")
            for n in chosen:
                if accepted[n]:
                    f.write(f"accepted\t{before[n]}\t{mutants[n]}\n")
                else:
                    f.write(f"rejected\t{mutants[n]}\n")
        print(f"wrote {len(chosen)} cases to {args.write_corpus}")
    return 1 if broken else 0


def check_corpus(args):
    cases = []
    with open(args.file, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            cases.append((fields[0] == "accepted", fields[-1]))
    with tempfile.TemporaryDirectory() as workdir:
        verdicts = rustc_verdicts(args.rustc, [item for _, item in cases], workdir, args.jobs)
    changed = [(item, was) for (was, item), now in zip(cases, verdicts) if was != now]
    for item, was in changed:
        print(f"rustc now {'rejects' if was else 'accepts'}: {item}")
    print(f"{len(cases)} cases, {len(changed)} judged otherwise by rustc now")
    return 1 if changed or not cases else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--build", required=True, help="a CMake build directory of this tree")
    r.add_argument("--baseline", help="definition_mutations built against the baseline")
    r.add_argument("--rustc", default="rustc")
    r.add_argument("--items", type=int, default=500)
    r.add_argument("--mutants", type=int, default=2000)
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--jobs", type=int, default=4)
    r.add_argument("--show", type=int, default=20, help="how many broken mutants to print")
    r.add_argument("--write-corpus")
    r.add_argument("--corpus-size", type=int, default=400)
    c = sub.add_parser("check-corpus")
    c.add_argument("file")
    c.add_argument("--rustc", default="rustc")
    c.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    sys.exit(run(args) if args.command == "run" else check_corpus(args))


if __name__ == "__main__":
    main()
