//! Crates of a user, built the way users build them: `tests/user_crate/lib.rs`
//! (all ten derives, `no_std`) as the library of a Cargo project per edition,
//! 2018, 2021 and 2024, depending on this crate by path. In each, `cargo clippy
//! --all-targets -- -D warnings -W clippy::pedantic` must pass and so must
//! `cargo test`, which runs the crate's own tests of the operators.
//!
//! The projects share one target directory that outlives the run, so only
//! what changed is rebuilt.

mod support;

use std::env;
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::Command;

/// Each edition, and the first Cargo that knows it.
const EDITIONS: [(&str, u32); 3] = [("2018", 31), ("2021", 56), ("2024", 85)];

fn cargo() -> Command {
    let mut command = Command::new(env::var_os("CARGO").unwrap_or_else(|| "cargo".into()));
    command
        .env("CARGO_TARGET_DIR", Path::new(env!("CARGO_TARGET_TMPDIR")).join("clients-target"))
        .env_remove("RUSTFLAGS")
        .env_remove("CARGO_ENCODED_RUSTFLAGS")
        .env("CARGO_TERM_COLOR", "never");
    command
}

/// A Cargo project for `edition` whose library is the user crate.
fn project(root: &Path, edition: &str) -> PathBuf {
    let repo = Path::new(env!("CARGO_MANIFEST_DIR"));
    let dir = root.join(format!("edition{edition}"));
    fs::create_dir_all(&dir).expect("create the project directory");
    let manifest = format!(
        "[package]\nname = \"fieldops_user_{edition}\"\nversion = \"0.1.0\"\nedition = \"{edition}\"\n\n\
         [lib]\npath = {lib:?}\n\n[dependencies]\nfieldops = {{ path = {repo:?} }}\n\n[workspace]\n",
        lib = repo.join("tests/user_crate/lib.rs"),
        repo = repo,
    );
    fs::write(dir.join("Cargo.toml"), manifest).expect("write Cargo.toml");
    dir
}

#[test]
fn user_crate_passes_clippy_and_its_tests_in_every_edition() {
    let has_clippy = cargo().args(["clippy", "--version"]).output().map_or(false, |o| o.status.success());
    if !has_clippy {
        assert!(env::var_os("FIELDOPS_REQUIRE_CLIPPY").is_none(), "clippy is not installed");
        // Past the test harness's capture, so that it shows in every run.
        let _ = writeln!(io::stderr().lock(), "SKIPPED clients: clippy is not installed, only `cargo test` runs");
    }
    let cargo_minor = support::tool_minor(Path::new(&env::var_os("CARGO").unwrap_or_else(|| "cargo".into())));
    let root = support::scratch("clients");
    let mut failures = Vec::new();
    for (edition, since) in EDITIONS {
        if cargo_minor < since {
            let _ = writeln!(
                io::stderr().lock(),
                "SKIPPED clients: edition {edition} needs cargo 1.{since}, this is 1.{cargo_minor}"
            );
            continue;
        }
        let dir = project(&root, edition);
        let mut steps = vec![vec!["test", "--offline", "--quiet"]];
        if has_clippy {
            steps.insert(
                0,
                vec!["clippy", "--offline", "--all-targets", "--", "-D", "warnings", "-W", "clippy::pedantic"],
            );
        }
        for args in steps {
            let output = cargo().current_dir(&dir).args(&args).output().expect("run cargo");
            if !output.status.success() {
                failures.push(format!(
                    "edition {edition}: cargo {}: {}\n{}{}",
                    args.join(" "),
                    output.status,
                    String::from_utf8_lossy(&output.stdout),
                    support::stderr_of(&output)
                ));
            }
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n\n"));
}
