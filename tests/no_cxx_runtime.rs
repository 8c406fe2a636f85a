//! The proc-macro links no C++ runtime and the engine keeps no state: the
//! archive build.rs made for this test run needs nothing but a few libc
//! functions and holds no writable or thread-local data, and the proc-macro
//! dylib needs only what a pure-Rust proc-macro needs. Read with binutils
//! (`nm`, `size`, `readelf`), so on Linux only.
#![cfg(target_os = "linux")]

mod support;

use std::collections::BTreeSet;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// What the engine may take from outside itself: allocation, the one message
/// an allocation failure (or a failed assertion) writes, and the string
/// functions the compiler calls for copies and comparisons.
const LIBC: &[&str] = &[
    "malloc",
    "realloc",
    "free",
    "abort",
    "fprintf",
    "stderr",
    "memcpy",
    "memmove",
    "memset",
    "memcmp",
    "memchr",
    "strlen",
    "__stack_chk_fail",
];

/// Provided by the linker, not by a library.
const LINKER: &[&str] = &["_GLOBAL_OFFSET_TABLE_"];

fn run(tool: &str, args: &[&str], file: &Path) -> String {
    let out = Command::new(tool)
        .args(args)
        .arg(file)
        .output()
        .unwrap_or_else(|e| panic!("cannot run {tool} (binutils) on {}: {e}", file.display()));
    assert!(out.status.success(), "{tool} {args:?} {}: {}", file.display(), String::from_utf8_lossy(&out.stderr));
    String::from_utf8(out.stdout).expect("UTF-8 from binutils")
}

/// The engine archive build.rs wrote for the dylib these tests run against:
/// the newest `build/fieldops-*/out/libfieldops_engine.a` of its profile.
fn engine_archive() -> PathBuf {
    let dylib = support::fieldops_dylib();
    let build = dylib.parent().and_then(Path::parent).expect("target/<profile>").join("build");
    let mut newest = None;
    for entry in fs::read_dir(&build).expect("list target/<profile>/build") {
        let archive = entry.expect("build entry").path().join("out/libfieldops_engine.a");
        if let Ok(modified) = fs::metadata(&archive).and_then(|m| m.modified()) {
            if newest.as_ref().map_or(true, |(t, _)| modified > *t) {
                newest = Some((modified, archive));
            }
        }
    }
    newest
        .map(|(_, path)| path)
        .unwrap_or_else(|| panic!("no fieldops-*/out/libfieldops_engine.a in {}", build.display()))
}

/// The names `nm` lists with these options, member headers and blank lines left out.
fn symbols(archive: &Path, option: &str) -> BTreeSet<String> {
    run("nm", &[option, "--format=posix"], archive)
        .lines()
        .filter(|line| !line.is_empty() && !line.ends_with(':') && !line.contains('['))
        .filter_map(|line| line.split_whitespace().next().map(str::to_owned))
        .collect()
}

#[test]
fn the_engine_archive_needs_only_libc() {
    let archive = engine_archive();
    let defined = symbols(&archive, "--defined-only");
    let outside: Vec<String> = symbols(&archive, "--undefined-only").difference(&defined).cloned().collect();
    let runtime: Vec<&String> = outside
        .iter()
        .filter(|s| {
            s.starts_with("__cxa_")
                || s.starts_with("_Unwind_")
                || s.starts_with("__gxx_personality")
                || *s == "__tls_get_addr"
                || s.starts_with("_Zn")
                || s.starts_with("_Zd")
                || s.starts_with("_ZSt")
                || s.starts_with("_ZNSt")
        })
        .collect();
    assert!(runtime.is_empty(), "{} needs the C++ runtime: {runtime:?}", archive.display());
    let other: Vec<&String> =
        outside.iter().filter(|s| !LIBC.contains(&s.as_str()) && !LINKER.contains(&s.as_str())).collect();
    assert!(other.is_empty(), "{} needs more than libc: {other:?}", archive.display());
    assert!(outside.iter().any(|s| s == "malloc"), "the walk of {} sees its imports: {outside:?}", archive.display());
}

#[test]
fn the_engine_archive_holds_no_writable_or_thread_local_data() {
    let archive = engine_archive();
    let text = run("size", &["-A"], &archive);
    let mut seen = 0;
    for line in text.lines() {
        let mut fields = line.split_whitespace();
        let (section, size) = match (fields.next(), fields.next()) {
            (Some(section), Some(size)) => (section, size),
            _ => continue,
        };
        let writable = section == ".data"
            || section == ".bss"
            || section.starts_with(".tdata")
            || section.starts_with(".tbss")
            || (section.starts_with(".data.") && !section.starts_with(".data.rel.ro"))
            || section.starts_with(".bss.");
        if section.starts_with(".text") {
            seen += 1;
        }
        if writable {
            assert_eq!(size, "0", "{}: section {section} holds {size} bytes", archive.display());
        }
    }
    assert!(seen > 0, "size -A lists the sections of {}: {text}", archive.display());
}

#[test]
fn the_proc_macro_links_no_cxx_runtime() {
    let dylib = support::fieldops_dylib();
    let needed: Vec<String> = run("readelf", &["-d", "-W"], &dylib)
        .lines()
        .filter(|line| line.contains("(NEEDED)"))
        .filter_map(|line| Some(line.split('[').nth(1)?.trim_end_matches(']').to_owned()))
        .collect();
    assert!(
        needed.iter().any(|n| n.starts_with("libc.so")),
        "readelf lists the NEEDED entries of {}: {needed:?}",
        dylib.display()
    );
    let cxx: Vec<&String> = needed.iter().filter(|n| n.starts_with("libstdc++") || n.starts_with("libc++")).collect();
    assert!(cxx.is_empty(), "{} links the C++ runtime: {needed:?}", dylib.display());
}
