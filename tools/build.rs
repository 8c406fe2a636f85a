//! Builds fieldops' engine with the preview's C++ sources, through fieldops'
//! own build script: the same compiler, flags and archive as the
//! proc-macro's build, plus the sources below as more translation units (one
//! for the testing library, one for the preview), and the C++ standard
//! library those use.

// Only `build` and what it calls are used here: the script's `main` is not.
#[allow(dead_code)]
#[path = "../build.rs"]
mod engine;

use std::env;
use std::path::{Path, PathBuf};

/// The preview's own sources, relative to the repository: one translation
/// unit, after one of the testing library's (tools/text/sources.txt).
const PREVIEW: &[&str] =
    &["tools/derive_items.cpp", "tools/preview/layout.cpp", "tools/preview/preview.cpp", "tools/preview/main.cpp"];

fn main() {
    let tools_dir = PathBuf::from(env::var("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let root = tools_dir.parent().expect("tools/ is inside the fieldops repository");
    let list = tools_dir.join("text").join("sources.txt");
    let mut units = engine::read_source_list(&list).unwrap_or_else(|message| panic!("{message}"));
    units.push(PREVIEW.iter().map(|s| s.to_string()).collect());
    println!("cargo:rerun-if-changed={}", list.display());
    let mut instructions = String::new();
    if let Err(message) = engine::build(&mut instructions, root, units) {
        eprintln!("\n{message}");
        std::process::exit(1);
    }
    print!("{instructions}");
    rerun_if_changed(&tools_dir);
    if let Some(lib) = cxx_runtime(&env::var("TARGET").unwrap_or_default()) {
        println!("cargo:rustc-link-lib={lib}");
    }
}

/// Cargo reruns this script when a C++ source or header under tools/ changes
/// (build.rs names the engine's).
fn rerun_if_changed(dir: &Path) {
    for entry in dir.read_dir().expect("list tools/").flatten() {
        let path = entry.path();
        if path.is_dir() {
            if path.file_name().map_or(false, |name| name != "target" && name != "src") {
                rerun_if_changed(&path);
            }
        } else if matches!(path.extension().and_then(|e| e.to_str()), Some("cpp" | "h")) {
            println!("cargo:rerun-if-changed={}", path.display());
        }
    }
}

/// The C++ standard library the preview's sources need, as the host's
/// compilers link it by default: LLVM's on Apple's systems and the BSDs, the
/// MSVC runtime Rust links anyway, GNU's elsewhere.
fn cxx_runtime(target: &str) -> Option<&'static str> {
    if target.contains("-msvc") {
        None
    } else if target.contains("-apple-") || target.contains("freebsd") || target.contains("openbsd") {
        Some("c++")
    } else {
        Some("stdc++")
    }
}
