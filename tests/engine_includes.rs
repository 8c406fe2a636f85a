//! The engine build.rs compiles reaches only five C headers (stdio.h for the
//! one message it ever writes, Rust's own on allocation failure): a C++ standard
//! header, once included, costs every user's cold build more than the
//! engine's own code (see build.rs). Followed from the sources build.rs
//! compiles through every `#include "…"` they reach.

use std::collections::BTreeSet;
use std::fs;
use std::path::Path;

const ALLOWED: [&str; 5] = ["stddef.h", "stdint.h", "string.h", "stdlib.h", "stdio.h"];

fn read(relative: &str) -> String {
    let path = Path::new(env!("CARGO_MANIFEST_DIR")).join(relative);
    fs::read_to_string(&path).unwrap_or_else(|e| panic!("{}: {e}", path.display()))
}

/// `(quoted, name)` for each `#include` line of `text`, in order.
fn includes(text: &str) -> Vec<(bool, String)> {
    let mut out = Vec::new();
    for line in text.lines() {
        let rest = match line.trim_start().strip_prefix("#include") {
            Some(rest) => rest,
            None => continue,
        };
        let rest = rest.trim();
        let (quoted, close) = match rest.chars().next() {
            Some('"') => (true, '"'),
            Some('<') => (false, '>'),
            _ => panic!("unreadable include line: {line}"),
        };
        let name = &rest[1..rest[1..].find(close).expect("closed include") + 1];
        out.push((quoted, name.to_owned()));
    }
    out
}

#[test]
fn the_engine_includes_only_five_c_headers() {
    let list = read("engine_sources.txt");
    let mut pending: Vec<String> = list
        .lines()
        .map(str::trim)
        .filter(|line| !line.is_empty() && !line.starts_with('#'))
        .map(str::to_owned)
        .collect();
    assert!(pending.len() > 5, "engine_sources.txt lists the engine");
    let mut seen = BTreeSet::new();
    let mut system = BTreeSet::new();
    while let Some(file) = pending.pop() {
        if !seen.insert(file.clone()) {
            continue;
        }
        for (quoted, name) in includes(&read(&file)) {
            if quoted {
                // Quoted includes name paths under src/ (the include directory).
                pending.push(format!("src/{name}"));
            } else {
                system.insert(format!("<{name}> in {file}"));
            }
        }
    }
    assert!(seen.contains("src/base/base.h"), "the walk reaches the shared header");
    let refused: Vec<&String> =
        system.iter().filter(|s| !ALLOWED.iter().any(|a| s.starts_with(&format!("<{a}>")))).collect();
    assert!(refused.is_empty(), "the engine includes {refused:?}");
}
