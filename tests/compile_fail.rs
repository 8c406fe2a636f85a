//! Inputs every derive must refuse, checked against the real rustc.
//!
//! Each `compile-fail/NAME.rs` is compiled as a library; it must fail, and its
//! stderr must contain the lines of `compile-fail/NAME.stderr` in that order
//! (each compared whole, trailing whitespace ignored). The location lines make
//! sure the error is reported at the derive.

mod support;

use std::fs;

#[test]
fn fixtures_fail_with_the_expected_messages() {
    let (dir, fixtures) = support::fixtures("compile-fail");
    let out = support::scratch("compile-fail");

    let mut failures = Vec::new();
    for fixture in &fixtures {
        let expected_path = dir.join(fixture.replace(".rs", ".stderr"));
        let expected =
            fs::read_to_string(&expected_path).unwrap_or_else(|e| panic!("{}: {e}", expected_path.display()));
        let output = support::rustc(&dir, fixture, "lib")
            .arg("--emit=metadata")
            .arg("--out-dir")
            .arg(&out)
            .output()
            .expect("run rustc");
        let stderr = support::stderr_of(&output);
        if output.status.success() {
            failures.push(format!("{fixture}: compiled, but must fail"));
        } else if let Some(missing) = first_missing_line(&expected, &stderr) {
            failures.push(format!("{fixture}: expected line {missing:?} not found (in order) in:\n{stderr}"));
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n\n"));
}

/// The first non-empty line of `expected` that does not appear, after the
/// previous ones, as a whole line of `actual`.
fn first_missing_line<'a>(expected: &'a str, actual: &str) -> Option<&'a str> {
    let mut actual_lines = actual.lines().map(str::trim_end);
    expected
        .lines()
        .map(str::trim_end)
        .filter(|line| !line.is_empty())
        .find(|want| !actual_lines.any(|line| line == *want))
}

#[test]
fn line_matching_is_whole_line_and_ordered() {
    let actual = "error: x\n  = help: message: A\n  = help: message: B\n";
    let cases = [
        ("error: x\n  = help: message: A\n", None),
        ("  = help: message: A\n\n  = help: message: B\n", None),
        ("  = help: message: B\n  = help: message: A\n", Some("  = help: message: A")),
        ("  = help: message:\n", Some("  = help: message:")),
        ("error: y\n", Some("error: y")),
    ];
    for (expected, missing) in cases {
        assert_eq!(first_missing_line(expected, actual), missing, "expected {expected:?}");
    }
}
