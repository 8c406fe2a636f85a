//! Running the real rustc on small Rust files that use the derives.
//!
//! rustc is invoked directly with `--extern fieldops=<the proc-macro dylib>`,
//! the dylib Cargo built for this very test run, found next to the test binary.
#![allow(dead_code)]

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::time::SystemTime;

/// The rustc of the toolchain running the tests: `$RUSTC`, else the one
/// beside `$CARGO`, else `rustc` on the PATH.
pub fn rustc_program() -> PathBuf {
    if let Some(rustc) = env::var_os("RUSTC") {
        return PathBuf::from(rustc);
    }
    if let Some(cargo) = env::var_os("CARGO") {
        let beside = Path::new(&cargo).with_file_name(format!("rustc{}", env::consts::EXE_SUFFIX));
        if beside.is_file() {
            return beside;
        }
    }
    PathBuf::from("rustc")
}

/// The minor version in a `1.NN` or `TOOL 1.NN.P (…)` text, such as what
/// `rustc --version` and `cargo --version` print.
pub fn minor_version(text: &str) -> Option<u32> {
    let text = text.trim();
    let version = match text.split_once(' ') {
        Some((tool, rest)) if !tool.starts_with(|c: char| c.is_ascii_digit()) => rest,
        _ => text,
    };
    let mut parts = version.split(['.', '-', ' ']);
    match (parts.next(), parts.next()) {
        (Some("1"), Some(minor)) => minor.parse().ok(),
        _ => None,
    }
}

/// The minor version of `tool` (a rustc or a cargo), from its `--version`.
pub fn tool_minor(tool: &Path) -> u32 {
    let out = Command::new(tool).arg("--version").output().expect("run TOOL --version");
    let text = String::from_utf8_lossy(&out.stdout).into_owned();
    minor_version(&text).unwrap_or_else(|| panic!("unreadable version {text:?} from {}", tool.display()))
}

/// The fieldops proc-macro dylib in the directory of the running test binary
/// (`target/<profile>/deps`); the newest one if several builds left theirs.
pub fn fieldops_dylib() -> PathBuf {
    let exe = env::current_exe().expect("path of the test binary");
    let deps = exe.parent().expect("directory of the test binary");
    let prefix = format!("{}fieldops-", env::consts::DLL_PREFIX);
    let mut newest: Option<(SystemTime, PathBuf)> = None;
    for entry in fs::read_dir(deps).expect("list the deps directory") {
        let path = entry.expect("deps entry").path();
        let name = path.file_name().and_then(|n| n.to_str()).unwrap_or("");
        if !(name.starts_with(&prefix) && name.ends_with(env::consts::DLL_SUFFIX)) {
            continue;
        }
        let modified = fs::metadata(&path).and_then(|m| m.modified()).expect("mtime");
        if newest.as_ref().map_or(true, |(t, _)| modified > *t) {
            newest = Some((modified, path));
        }
    }
    newest
        .map(|(_, path)| path)
        .unwrap_or_else(|| panic!("no {prefix}*{} in {}", env::consts::DLL_SUFFIX, deps.display()))
}

/// A directory for this test's own files under Cargo's scratch area.
pub fn scratch(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).expect("create scratch directory");
    dir
}

/// A rustc command for `source`, run in `dir`, with the derives available as `fieldops`.
pub fn rustc(dir: &Path, source: &str, crate_type: &str) -> Command {
    let mut command = Command::new(rustc_program());
    command
        .current_dir(dir)
        .arg("--edition=2021")
        .arg("--color=never")
        .arg(format!("--crate-type={crate_type}"))
        .arg("--extern")
        .arg(format!("fieldops={}", fieldops_dylib().display()))
        .arg(source);
    command
}

/// The directory `tests/NAME` and the `.rs` files in it, sorted; panics when
/// there are none, so that a moved fixture directory cannot pass silently.
pub fn fixtures(name: &str) -> (PathBuf, Vec<String>) {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests").join(name);
    let mut fixtures: Vec<String> = fs::read_dir(&dir)
        .unwrap_or_else(|e| panic!("list {}: {e}", dir.display()))
        .map(|e| e.expect("fixture entry").file_name().to_string_lossy().into_owned())
        .filter(|name| name.ends_with(".rs"))
        .collect();
    fixtures.sort();
    assert!(!fixtures.is_empty(), "no fixtures in {}", dir.display());
    (dir, fixtures)
}

pub fn stderr_of(output: &Output) -> String {
    String::from_utf8_lossy(&output.stderr).into_owned()
}
