//! Whole programs that use the derives, each built by the real rustc and run.
//!
//! A `compile-pass/NAME.rs` with a `main` is a binary that asserts what it
//! computes: it must build and exit successfully. One without is a library
//! (say, a `no_std` one) that must type-check. Kept apart from the other
//! tests so that one input the derive mishandles fails one test here instead
//! of the build of a whole test file. A fixture whose generated code needs a
//! newer rustc than the crate itself says so in a `// min-rustc: 1.NN` line;
//! with an older rustc it is skipped, and the skip is printed.

mod support;

use std::fs;
use std::io::{self, Write};
use std::process::Command;

#[test]
fn versions_read_from_rustc_and_fixtures() {
    let cases: &[(&str, Option<u32>)] = &[
        ("rustc 1.63.0", Some(63)),
        ("rustc 1.95.0 (59807616e 2026-04-14)\n", Some(95)),
        ("rustc 1.84.0-nightly (abc 2024-10-01)", Some(84)),
        ("1.82", Some(82)),
        ("cargo 1.65.0", Some(65)),
        ("2.0.0", None),
        ("rustc", None),
    ];
    for &(text, minor) in cases {
        assert_eq!(support::minor_version(text), minor, "{text:?}");
    }
}

#[test]
fn fixtures_build_and_run() {
    let (dir, fixtures) = support::fixtures("compile-pass");
    let out = support::scratch("compile-pass");

    let rustc_minor = support::tool_minor(&support::rustc_program());
    let mut failures = Vec::new();
    for fixture in &fixtures {
        let text = fs::read_to_string(dir.join(fixture)).expect("read fixture");
        let needs = text.lines().find_map(|l| l.strip_prefix("// min-rustc:"));
        if let Some(needs) = needs {
            let minor =
                support::minor_version(needs).unwrap_or_else(|| panic!("{fixture}: unreadable min-rustc {needs:?}"));
            if rustc_minor < minor {
                // Past the test harness's capture, so that it shows in every run.
                let _ = writeln!(
                    io::stderr().lock(),
                    "SKIPPED compile-pass/{fixture}: needs rustc 1.{minor}, this is 1.{rustc_minor}"
                );
                continue;
            }
        }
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
