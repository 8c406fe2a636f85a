//! Input nested 12,000 groups deep goes through the whole derive: the Rust
//! walk over the tokens, the wire format, the engine's parser and expander.
//!
//! rustc itself needs more than its default 8 MiB stack to lex groups nested
//! that deep, and some versions (1.63) more again to hand them to any
//! proc-macro derive. The test finds the smallest stack (in steps of 256 KiB)
//! on which rustc builds such a crate with a derive that returns nothing,
//! built here from a few lines, then checks that the same crate with the
//! fieldops derive builds on 512 KiB more and computes the right sum. So it
//! guards against the derive failing or crashing at depths rustc accepts; it
//! does not measure the derive's own stack use, which the iterative walks keep
//! flat by construction.

mod support;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};

const DEPTH: usize = 12_000;
const STEP: usize = 256 * 1024;

fn source(with_derive: bool) -> String {
    let nested = format!("{}{}", "(".repeat(DEPTH), ")".repeat(DEPTH));
    let derive = if with_derive { "fieldops::Add" } else { "nothing::Nothing" };
    let sum = if with_derive { "S { a: 1, b: 2 } + S { a: 30, b: 40 }" } else { "S { a: 31, b: 42 }" };
    format!(
        "macro_rules! ty {{ ($($t:tt)*) => {{ i32 }} }}\n\
         #[derive({derive}, Debug)]\n\
         struct S {{ a: i32, b: ty!({nested}) }}\n\
         fn main() {{ println!(\"{{:?}}\", {sum}); }}\n"
    )
}

/// A proc-macro crate `nothing` whose derive `Nothing` returns no tokens.
const NOTHING: &str = "extern crate proc_macro;\n\
    #[proc_macro_derive(Nothing)]\n\
    pub fn nothing(_: proc_macro::TokenStream) -> proc_macro::TokenStream { proc_macro::TokenStream::new() }\n";

/// Builds `file` into `exe` with a compiler thread stack of `stack` bytes.
fn builds(dir: &Path, file: &str, exe: &str, stack: usize) -> bool {
    support::rustc(dir, file, "bin")
        .arg("--extern")
        .arg(format!("nothing={}", nothing_dylib(dir).display()))
        .arg("-o")
        .arg(exe)
        .env("RUST_MIN_STACK", stack.to_string())
        .output()
        .expect("run rustc")
        .status
        .success()
}

fn nothing_dylib(dir: &Path) -> PathBuf {
    dir.join(format!("{}nothing{}", env::consts::DLL_PREFIX, env::consts::DLL_SUFFIX))
}

#[test]
fn twelve_thousand_levels_go_through_the_derive() {
    let dir = support::scratch("deep-nesting");
    fs::write(dir.join("nothing.rs"), NOTHING).unwrap();
    let build = support::rustc(&dir, "nothing.rs", "proc-macro")
        .arg("-o")
        .arg(nothing_dylib(&dir))
        .output()
        .expect("run rustc");
    assert!(build.status.success(), "the do-nothing derive does not build:\n{}", support::stderr_of(&build));
    fs::write(dir.join("plain.rs"), source(false)).unwrap();
    fs::write(dir.join("derived.rs"), source(true)).unwrap();

    // The smallest stack on which rustc manages without the derive.
    let (mut low, mut high) = (1usize, 512usize); // in steps; 512 steps = 128 MiB
    assert!(builds(&dir, "plain.rs", "plain", high * STEP), "rustc fails even with 128 MiB");
    while low < high {
        let mid = (low + high) / 2;
        if builds(&dir, "plain.rs", "plain", mid * STEP) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    let baseline = high * STEP;

    let stack = baseline + 2 * STEP;
    assert!(
        builds(&dir, "derived.rs", "derived", stack),
        "rustc builds the crate with the do-nothing derive on a {baseline}-byte stack but not the derived one with {stack}"
    );
    let run = std::process::Command::new(dir.join("derived")).output().expect("run the derived binary");
    assert_eq!(String::from_utf8_lossy(&run.stdout), "S { a: 31, b: 42 }\n");
}
