//! The published package: `cargo package --list` holds exactly what the
//! proc-macro's build needs (the manifest, licences and README, build.rs and
//! toolchain.rs, the Rust sources, the engine sources of engine_sources.txt
//! and the headers the compiler says they reach) and nothing else, no
//! test-only header, tool source or fuzz file; and
//! `cargo package --offline` builds it from the packed copy alone.

use std::collections::BTreeSet;
use std::env;
use std::fs;
use std::path::Path;
use std::process::Command;

const REPO: &str = env!("CARGO_MANIFEST_DIR");

fn cargo(args: &[&str]) -> String {
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).join("package-target");
    let output = Command::new(env::var_os("CARGO").unwrap_or_else(|| "cargo".into()))
        .current_dir(REPO)
        .env("CARGO_TARGET_DIR", target)
        .args(args)
        .output()
        .expect("run cargo");
    assert!(
        output.status.success(),
        "cargo {}: {}\n{}",
        args.join(" "),
        output.status,
        String::from_utf8_lossy(&output.stderr)
    );
    String::from_utf8_lossy(&output.stdout).into_owned()
}

fn rust_sources(dir: &Path, found: &mut BTreeSet<String>) {
    for entry in fs::read_dir(dir).expect("list src") {
        let path = entry.expect("entry").path();
        if path.is_dir() {
            rust_sources(&path, found);
        } else if path.extension().map_or(false, |e| e == "rs") {
            found.insert(path.strip_prefix(REPO).expect("under the repo").to_string_lossy().replace('\\', "/"));
        }
    }
}

/// The engine's sources and every header of ours they include, as the
/// compiler finds them (`-MM`: quoted includes, system headers left out).
fn engine_files() -> BTreeSet<String> {
    let list = fs::read_to_string(Path::new(REPO).join("engine_sources.txt")).expect("the source list");
    let sources: Vec<&str> =
        list.lines().map(str::trim).filter(|line| !line.is_empty() && !line.starts_with('#')).collect();
    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_owned());
    let output = Command::new(&cxx)
        .current_dir(REPO)
        .args(["-MM", "-std=c++17", "-Isrc"])
        .args(&sources)
        .output()
        .unwrap_or_else(|e| panic!("run {cxx}: {e}"));
    assert!(output.status.success(), "{cxx} -MM: {}", String::from_utf8_lossy(&output.stderr));
    let rules = String::from_utf8_lossy(&output.stdout).replace("\\\n", " ");
    rules.split_whitespace().filter(|word| !word.ends_with(':')).map(str::to_owned).collect()
}

#[test]
fn the_package_holds_what_the_build_needs_and_builds_from_it() {
    let listed: BTreeSet<String> = cargo(&["package", "--list", "--allow-dirty", "--offline"])
        .lines()
        .filter(|line| !matches!(*line, ".cargo_vcs_info.json" | "Cargo.toml.orig" | "Cargo.lock"))
        .map(str::to_owned)
        .collect();
    let mut expected: BTreeSet<String> =
        ["Cargo.toml", "build.rs", "toolchain.rs", "engine_sources.txt", "README.md", "LICENSE-MIT", "LICENSE-APACHE"]
            .iter()
            .map(|s| s.to_string())
            .collect();
    rust_sources(&Path::new(REPO).join("src"), &mut expected);
    let engine = engine_files();
    assert!(engine.contains("src/base/base.h") && engine.contains("src/engine/ffi.cpp"), "{engine:?}");
    expected.extend(engine);
    let missing: Vec<&String> = expected.difference(&listed).collect();
    let extra: Vec<&String> = listed.difference(&expected).collect();
    assert!(missing.is_empty() && extra.is_empty(), "missing from the package: {missing:?}\nnot needed: {extra:?}");

    // Verification: the packed crate is unpacked and built on its own.
    cargo(&["package", "--allow-dirty", "--offline", "--quiet"]);
}
