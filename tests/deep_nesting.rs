//! Input nested 12,000 groups deep goes through the whole derive: the Rust
//! walk over the tokens, the wire format, the engine's parser and expander.
//!
//! rustc itself needs more than its default 8 MiB stack to lex groups nested
//! that deep. The test finds the smallest stack (in steps of 256 KiB) on which
//! rustc builds such a crate without the derive, then checks that the same
//! crate with the derive builds on 512 KiB more and computes the right sum.
//! rustc's deepest stack is reached while lexing, before the derive runs, so
//! this guards against the derive failing or crashing at depths rustc accepts;
//! it does not measure the derive's own stack use, which the iterative walks
//! keep flat by construction.

mod support;

use std::fs;
use std::path::Path;

const DEPTH: usize = 12_000;
const STEP: usize = 256 * 1024;

fn source(with_derive: bool) -> String {
    let nested = format!("{}{}", "(".repeat(DEPTH), ")".repeat(DEPTH));
    let derive = if with_derive { "fieldops::Add, " } else { "" };
    let sum = if with_derive { "S { a: 1, b: 2 } + S { a: 30, b: 40 }" } else { "S { a: 31, b: 42 }" };
    format!(
        "macro_rules! ty {{ ($($t:tt)*) => {{ i32 }} }}\n\
         #[derive({derive}Debug)]\n\
         struct S {{ a: i32, b: ty!({nested}) }}\n\
         fn main() {{ println!(\"{{:?}}\", {sum}); }}\n"
    )
}

/// Builds `file` into `exe` with a compiler thread stack of `stack` bytes.
fn builds(dir: &Path, file: &str, exe: &str, stack: usize) -> bool {
    support::rustc(dir, file, "bin")
        .arg("-o")
        .arg(exe)
        .env("RUST_MIN_STACK", stack.to_string())
        .output()
        .expect("run rustc")
        .status
        .success()
}

#[test]
fn twelve_thousand_levels_go_through_the_derive() {
    let dir = support::scratch("deep-nesting");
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
        "rustc builds the plain crate with a {baseline}-byte stack but not the derived one with {stack}"
    );
    let run = std::process::Command::new(dir.join("derived")).output().expect("run the derived binary");
    assert_eq!(String::from_utf8_lossy(&run.stdout), "S { a: 31, b: 42 }\n");
}
