//! Field types nested as deep as rustc itself takes them go through the
//! derives, on rustc's default stack (8 MiB for its main thread, where a
//! derive runs).
//!
//! Measured with rustc 1.95 on this file's crates, with and without the
//! derive: rustc parses and expands about 10,580 nested parentheses, 10,580
//! nested arrays and 5,670 nested `Vec<…>` before it overflows its own stack
//! (it does so at the same depth with or without a derive: the derive's walks
//! are loops, its stack use does not grow with nesting). Type checking stops
//! sooner: nested arrays as a field's own type hit the trait solver's
//! recursion limit after 128 levels, and inside `<… as Id>::Out` rustc
//! overflows after about 3,600 arrays or 4,140 `Vec`s. So parentheses and
//! `Vec`s are built and run, arrays are expanded (`-Zunpretty=expanded`) at
//! full depth and built at a depth type checking reaches. Older compilers
//! take less (rustc 1.63 overflows its stack on these depths with any
//! proc-macro derive), so with a rustc older than 1.95 these tests are
//! skipped, and say so.

mod support;

use std::fs;
use std::io::{self, Write};
use std::path::Path;
use std::process::Command;

const PARENS: usize = 10_500;
const VECS: usize = 4_000;
const ARRAYS_EXPANDED: usize = 8_000;
const ARRAYS_BUILT: usize = 3_000;

/// The rustc these depths were measured with.
const MEASURED_WITH: u32 = 95;

/// False, after printing why, when the tests' rustc is older than the one the
/// depths were measured with.
fn rustc_takes_the_depths(test: &str) -> bool {
    let minor = support::tool_minor(&support::rustc_program());
    if minor < MEASURED_WITH {
        // Past the test harness's capture, so that it shows in every run.
        let _ = writeln!(
            io::stderr().lock(),
            "SKIPPED field_type_depth::{test}: the depths are rustc 1.{MEASURED_WITH}'s, this is 1.{minor}"
        );
        return false;
    }
    true
}

fn nested(open: &str, inner: &str, close: &str, depth: usize) -> String {
    format!("{}{inner}{}", open.repeat(depth), close.repeat(depth))
}

/// A binary whose `S` has the field type `field` and derives Add and AddAssign;
/// `main` prints `S { a: 1 } + S { a: 2 }`, then that plus-assigned with 4.
/// `Id::Out` is u8 for every type, so a deep type can stand behind a u8.
fn program(field: &str) -> String {
    format!(
        "pub trait Id {{ type Out; }}\n\
         impl<T: ?Sized> Id for T {{ type Out = u8; }}\n\
         #[derive(fieldops::Add, fieldops::AddAssign)]\n\
         pub struct S {{ pub a: {field} }}\n\
         fn main() {{\n\
             let mut s = S {{ a: 1 }} + S {{ a: 2 }};\n\
             print!(\"{{}} \", s.a);\n\
             s += S {{ a: 4 }};\n\
             print!(\"{{}}\", s.a);\n\
         }}\n"
    )
}

/// Builds and runs `source` in `dir`; returns what it printed.
fn build_and_run(dir: &Path, source: &str) -> String {
    fs::write(dir.join("main.rs"), source).unwrap();
    let build = support::rustc(dir, "main.rs", "bin").arg("-o").arg("main").output().expect("run rustc");
    assert!(build.status.success(), "rustc failed:\n{}", support::stderr_of(&build));
    let run = Command::new(dir.join("main")).output().expect("run the binary");
    assert!(run.status.success(), "the binary failed: {}", run.status);
    String::from_utf8(run.stdout).unwrap()
}

#[test]
fn ten_thousand_five_hundred_parentheses_build_and_add() {
    if !rustc_takes_the_depths("ten_thousand_five_hundred_parentheses_build_and_add") {
        return;
    }
    let dir = support::scratch("depth-parens");
    let field = nested("(", "u8", ")", PARENS);
    assert_eq!(build_and_run(&dir, &program(&field)), "3 7");
}

#[test]
fn four_thousand_vecs_build_and_add() {
    if !rustc_takes_the_depths("four_thousand_vecs_build_and_add") {
        return;
    }
    let dir = support::scratch("depth-vecs");
    let field = format!("<{} as Id>::Out", nested("Vec<", "u8", ">", VECS));
    assert_eq!(build_and_run(&dir, &program(&field)), "3 7");
}

#[test]
fn three_thousand_arrays_build_and_add() {
    if !rustc_takes_the_depths("three_thousand_arrays_build_and_add") {
        return;
    }
    let dir = support::scratch("depth-arrays-built");
    let field = format!("<{} as Id>::Out", nested("[", "u8", "; 1]", ARRAYS_BUILT));
    assert_eq!(build_and_run(&dir, &program(&field)), "3 7");
}

/// rustc's own expansion of a crate with a deep field type, through every
/// derive family.
#[test]
fn eight_thousand_arrays_expand() {
    if !rustc_takes_the_depths("eight_thousand_arrays_expand") {
        return;
    }
    let dir = support::scratch("depth-arrays-expanded");
    let field = nested("[", "u8", "; 1]", ARRAYS_EXPANDED);
    let source = format!(
        "#[derive(fieldops::BitXor, fieldops::SubAssign)]\n\
         pub struct S {{ pub a: {field}, pub b: u8 }}\n"
    );
    fs::write(dir.join("lib.rs"), source).unwrap();
    let expanded = support::rustc(&dir, "lib.rs", "lib")
        .arg("-Zunpretty=expanded")
        .env("RUSTC_BOOTSTRAP", "1")
        .output()
        .expect("run rustc");
    assert!(expanded.status.success(), "rustc failed:\n{}", support::stderr_of(&expanded));
    let text = String::from_utf8(expanded.stdout).unwrap();
    for wanted in [
        "impl ::core::ops::BitXor for S {",
        "S { a: self.a.bitxor(rhs.a), b: self.b.bitxor(rhs.b) }",
        "impl ::core::ops::SubAssign for S {",
        "self.b.sub_assign(rhs.b);",
    ] {
        assert!(text.contains(wanted), "the expansion lacks {wanted:?}");
    }
    // The struct itself comes back whole.
    assert!(text.contains(&format!("pub a: {field},")), "the field type did not survive");
}
