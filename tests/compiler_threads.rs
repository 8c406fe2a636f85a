//! A crate with a few hundred derives built by rustc's parallel front end
//! (`RUSTC_BOOTSTRAP=1 cargo rustc -- -Z threads=8`): it builds, its own
//! tests pass, and its expansion is byte-identical to a one-thread expansion.
//! Every engine call is independent of every other (no global state), so
//! derives running on several compiler threads at once cannot disturb each
//! other.

mod support;

use std::fmt::Write as _;
use std::fs;
use std::path::Path;
use std::process::{Command, Output};

const TYPES: usize = 60;

/// `TYPES` types, five derives each, and a test per type that checks the
/// operators the derives wrote.
fn lib_rs() -> String {
    let mut s = String::from(
        "#![allow(dead_code)]\n\
         /// A borrowed field that every compound assignment leaves alone.\n\
         #[derive(Debug, PartialEq)] pub struct Tag<'a>(pub &'a str);\n\
         macro_rules! keep {\n\
             ($($t:ident $m:ident),*) => { $(impl core::ops::$t for Tag<'_> { fn $m(&mut self, _: Self) {} })* };\n\
         }\n\
         keep!(AddAssign add_assign, SubAssign sub_assign, BitAndAssign bitand_assign, \
               BitOrAssign bitor_assign, BitXorAssign bitxor_assign);\n",
    );
    for i in 0..TYPES {
        let k = i as u32 + 1;
        match i % 4 {
            0 => {
                writeln!(
                    s,
                    "#[derive(Debug, PartialEq, fieldops::Add, fieldops::Sub, fieldops::BitXor, \
                     fieldops::AddAssign, fieldops::BitOrAssign)]\n\
                     pub struct T{i} {{ pub a: u32, pub b: i64 }}\n\
                     #[test] fn t{i}() {{\n\
                         let x = T{i} {{ a: {k}, b: -{k} }};\n\
                         assert_eq!(T{i} {{ a: 1, b: 2 }} + T{i} {{ a: {k}, b: {k} }}, T{i} {{ a: 1 + {k}, b: 2 + {k} }});\n\
                         assert_eq!(T{i} {{ a: {k} + 5, b: 0 }} - T{i} {{ a: 5, b: {k} }}, T{i} {{ a: {k}, b: -{k} }});\n\
                         assert_eq!(x ^ T{i} {{ a: {k}, b: -{k} }}, T{i} {{ a: 0, b: 0 }});\n\
                         let mut y = T{i} {{ a: 1, b: 1 }}; y += T{i} {{ a: {k}, b: 1 }}; y |= T{i} {{ a: 0, b: 4 }};\n\
                         assert_eq!(y, T{i} {{ a: 1 + {k}, b: 6 }});\n\
                     }}"
                )
            }
            1 => {
                writeln!(
                    s,
                    "#[derive(Debug, PartialEq, fieldops::Add, fieldops::BitAnd, fieldops::BitOr, \
                     fieldops::SubAssign, fieldops::BitXorAssign)]\n\
                     pub struct T{i}<X>(pub X, pub u8);\n\
                     #[test] fn t{i}() {{\n\
                         assert_eq!(T{i}({k}u64, 1) + T{i}(2, 2), T{i}({k} + 2, 3));\n\
                         assert_eq!(T{i}(6u16, 12) & T{i}(3, 10), T{i}(2, 8));\n\
                         assert_eq!(T{i}(4u16, 1) | T{i}(1, 2), T{i}(5, 3));\n\
                         let mut z = T{i}({k}i32, 9); z -= T{i}(1, 4); z ^= T{i}(0, 1);\n\
                         assert_eq!(z, T{i}({k} - 1, 4));\n\
                     }}"
                )
            }
            2 => {
                writeln!(
                    s,
                    "#[derive(Debug, PartialEq, fieldops::Add, fieldops::Sub, fieldops::BitAnd, \
                     fieldops::BitOr, fieldops::BitXor)]\n\
                     pub enum T{i} {{ A(u8), B {{ x: i16, y: i16 }}, C }}\n\
                     #[test] fn t{i}() {{\n\
                         assert_eq!(T{i}::A({k} as u8) + T{i}::A(1), Ok(T{i}::A({k} as u8 + 1)));\n\
                         assert_eq!(T{i}::B {{ x: 3, y: {k} }} - T{i}::B {{ x: 1, y: 1 }}, Ok(T{i}::B {{ x: 2, y: {k} - 1 }}));\n\
                         assert_eq!(T{i}::A(1) & T{i}::C, Err(\"Trying to bitand mismatched enum variants\"));\n\
                         assert_eq!(T{i}::C | T{i}::C, Err(\"Cannot bitor() unit variants\"));\n\
                         assert_eq!(T{i}::A(5) ^ T{i}::A(3), Ok(T{i}::A(6)));\n\
                     }}"
                )
            }
            _ => {
                writeln!(
                    s,
                    "#[derive(Debug, PartialEq, fieldops::AddAssign, fieldops::SubAssign, \
                     fieldops::BitAndAssign, fieldops::BitOrAssign, fieldops::BitXorAssign)]\n\
                     pub struct T{i}<'a, const N: usize> where [u8; N]: Sized {{ pub v: u64, pub r: Tag<'a> }}\n\
                     #[test] fn t{i}() {{\n\
                         let mut t: T{i}<'_, {k}> = T{i} {{ v: 12, r: Tag(\"r\") }};\n\
                         t += T{i} {{ v: {k}, r: Tag(\"\") }};\n\
                         t -= T{i} {{ v: 2, r: Tag(\"\") }};\n\
                         t &= T{i} {{ v: !0, r: Tag(\"\") }};\n\
                         t |= T{i} {{ v: 1, r: Tag(\"\") }};\n\
                         t ^= T{i} {{ v: 1, r: Tag(\"\") }};\n\
                         assert_eq!(t, T{i} {{ v: (10 + {k}) & !1, r: Tag(\"r\") }});\n\
                     }}"
                )
            }
        }
        .unwrap();
    }
    s
}

fn cargo() -> Command {
    Command::new(std::env::var_os("CARGO").unwrap_or_else(|| "cargo".into()))
}

fn check(what: &str, output: &Output) {
    assert!(output.status.success(), "{what} failed:\n{}", support::stderr_of(output));
}

#[test]
fn a_crate_of_many_derives_builds_on_eight_compiler_threads() {
    let dir = support::scratch("compiler-threads");
    fs::create_dir_all(dir.join("src")).unwrap();
    let manifest_dir = Path::new(env!("CARGO_MANIFEST_DIR"));
    fs::write(
        dir.join("Cargo.toml"),
        format!(
            "[package]\nname = \"many_derives\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n\
             [dependencies]\nfieldops = {{ path = {:?} }}\n",
            manifest_dir.display().to_string()
        ),
    )
    .unwrap();
    fs::write(dir.join("src/lib.rs"), lib_rs()).unwrap();

    let run = |args: &[&str]| {
        cargo()
            .current_dir(&dir)
            .env("RUSTC_BOOTSTRAP", "1")
            .env("CARGO_TARGET_DIR", dir.join("target"))
            .args(["rustc", "--offline", "--lib", "--quiet"])
            .args(args)
            .output()
            .expect("run cargo")
    };
    check("the build with -Z threads=8", &run(&["--", "-Z", "threads=8"]));

    // The crate's tests, built the same way, then run.
    let tests = run(&["--profile", "test", "--message-format=json", "--", "-Z", "threads=8"]);
    check("the test build with -Z threads=8", &tests);
    let json = String::from_utf8_lossy(&tests.stdout);
    let exe = json
        .lines()
        .filter_map(|line| line.split("\"executable\":\"").nth(1))
        .filter_map(|rest| rest.split('"').next())
        .find(|path| !path.is_empty())
        .unwrap_or_else(|| panic!("no test executable in cargo's messages:\n{json}"));
    let run_tests = Command::new(exe).output().expect("run the crate's tests");
    check("the crate's tests", &run_tests);
    let report = String::from_utf8_lossy(&run_tests.stdout);
    assert!(report.contains(&format!("test result: ok. {TYPES} passed")), "{report}");

    // The same expansion on eight threads as on one.
    let expanded = |threads: &str| {
        let out = run(&["--profile", "check", "--", "-Z", threads, "-Zunpretty=expanded"]);
        check(&format!("the expansion with -Z {threads}"), &out);
        out.stdout
    };
    let parallel = expanded("threads=8");
    assert!(parallel.len() > 10_000, "the expansion is too short to hold the derives");
    assert!(parallel == expanded("threads=1"), "the expansion differs between 8 threads and 1");
}
