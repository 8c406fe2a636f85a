//! The examples run to the end. Each asserts what it computes, so a derive
//! that builds the wrong impl fails here, not only in a reader's terminal.
//!
//! `cargo test` builds the examples before it runs the tests; they are found
//! in `target/<profile>/examples`, beside the `deps` directory of this test.

use std::env;
use std::fs;
use std::path::Path;
use std::process::Command;

#[test]
fn every_example_runs_and_its_assertions_hold() {
    let exe = env::current_exe().expect("path of the test binary");
    let built = exe.parent().and_then(Path::parent).expect("target/<profile>").join("examples");
    let sources = Path::new(env!("CARGO_MANIFEST_DIR")).join("examples");
    let mut names: Vec<String> = fs::read_dir(&sources)
        .expect("list examples/")
        .map(|e| e.expect("examples/ entry").file_name().to_string_lossy().into_owned())
        .filter_map(|name| name.strip_suffix(".rs").map(str::to_owned))
        .collect();
    names.sort();
    assert!(!names.is_empty(), "no examples in {}", sources.display());

    let mut failures = Vec::new();
    for name in &names {
        let binary = built.join(format!("{name}{}", env::consts::EXE_SUFFIX));
        if !binary.is_file() {
            failures.push(format!("{name}: not built at {} (`cargo test` builds the examples)", binary.display()));
            continue;
        }
        let run = Command::new(&binary).output().expect("run the example");
        let stdout = String::from_utf8_lossy(&run.stdout);
        if !run.status.success() {
            failures.push(format!("{name}: {}:\n{}", run.status, String::from_utf8_lossy(&run.stderr)));
        } else if stdout.lines().count() < 3 {
            failures.push(format!("{name}: printed too little:\n{stdout}"));
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n\n"));
}
