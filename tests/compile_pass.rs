//! Whole programs that use the derives, each built by the real rustc and run.
//!
//! A `compile-pass/NAME.rs` with a `main` is a binary that asserts what it
//! computes: it must build and exit successfully. One without is a library
//! (say, a `no_std` one) that must type-check. Kept apart from the other
//! tests so that one input the derive mishandles fails one test here instead
//! of the build of a whole test file.

mod support;

use std::fs;
use std::process::Command;

#[test]
fn fixtures_build_and_run() {
    let (dir, fixtures) = support::fixtures("compile-pass");
    let out = support::scratch("compile-pass");

    let mut failures = Vec::new();
    for fixture in &fixtures {
        let text = fs::read_to_string(dir.join(fixture)).expect("read fixture");
        let exe = out.join(fixture.trim_end_matches(".rs"));
        let is_bin = text.contains("fn main(");
        let mut rustc = support::rustc(&dir, fixture, if is_bin { "bin" } else { "lib" });
        if is_bin {
            rustc.arg("-o").arg(&exe);
        } else {
            rustc.arg("--emit=metadata").arg("--out-dir").arg(&out);
        }
        let build = rustc.output().expect("run rustc");
        if !build.status.success() {
            failures.push(format!("{fixture}: does not build:\n{}", support::stderr_of(&build)));
            continue;
        }
        if !is_bin {
            continue;
        }
        let run = Command::new(&exe).output().expect("run the fixture");
        if !run.status.success() {
            failures.push(format!("{fixture}: {}:\n{}", run.status, support::stderr_of(&run)));
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n\n"));
}
