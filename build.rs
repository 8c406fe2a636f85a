//! Compiles the C++ engine into a static library and links it into the proc-macro.
//!
//! The list of sources is `engine_sources.txt` (shared with the CMake build);
//! the ones after its `[tools]` line serve the tests and tools only and are
//! not compiled here. By default they are compiled as one translation unit:
//! the standard headers and templates they share are then compiled once, so
//! the engine costs well under half the CPU time of one unit per source, and
//! no more wall time on a machine whose cores are busy, which is how Cargo
//! builds a project's dependencies. `FIELDOPS_UNITY=0` compiles each source on
//! its own instead, as many compilers side by side as Cargo's `NUM_JOBS`
//! (faster on an idle machine with many cores). benches/cold_build.sh measures
//! both.
//!
//! Honoured variables: `CXX` (default `c++`, may carry leading arguments such
//! as `ccache g++`), `CXXFLAGS` (split on whitespace, added after ours), `AR`
//! (default `ar`).
//!
//! This script is itself compiled on every cold build of a user's project, so
//! it stays small: plain loops, child processes instead of threads, and no
//! generic helpers beyond what the standard library has already compiled.

use std::env;
use std::fs;
use std::io::Write as _;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

const LIB_NAME: &str = "fieldops_engine";
const SOURCE_LIST: &str = "engine_sources.txt";
/// The line of the source list after which come the sources the proc-macro does not use.
const TOOLS_MARKER: &str = "[tools]";
/// Optimisation for the engine. -O1 compiles in about two thirds of the time
/// of -O2 and runs an expansion about 15% slower, a few microseconds per
/// derive call: less than the compile time it saves, at any crate size.
const OPT: &str = "-O1";
/// GCC only (clang rejects them): -O1 passes that cost the engine's compile
/// a fifth of its instructions (7.33 G to 5.87 G for the unity translation
/// unit, g++ 12) and its expansion no measurable time. The largest: points-to
/// analysis, the loop optimiser (induction variables, invariant motion), scalar
/// replacement of aggregates, dead-store elimination, if-conversion.
const GCC_OPT: [&str; 9] = [
    "-fno-tree-pta",
    "-fno-tree-loop-optimize",
    "-fno-tree-sra",
    "-fno-dse",
    "-fno-tree-dse",
    "-fno-if-conversion",
    "-fno-if-conversion2",
    "-fno-move-loop-invariants",
    "-fno-tree-bit-ccp",
];

fn main() {
    let manifest_dir = PathBuf::from(cargo_env("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(cargo_env("OUT_DIR"));
    let target_os = cargo_env("CARGO_CFG_TARGET_OS");

    let list_path = manifest_dir.join(SOURCE_LIST);
    println!("cargo:rerun-if-changed={}", list_path.display());
    let sources = read_source_list(&list_path);
    for source in &sources {
        println!("cargo:rerun-if-changed={}", manifest_dir.join(source).display());
    }
    // In directory order: Cargo does not care about the order of these lines.
    let mut headers = Vec::new();
    headers_under(&manifest_dir.join("src"), &mut headers);
    for header in &headers {
        println!("cargo:rerun-if-changed={}", header.display());
    }

    let compiler = Compiler::from_env(&manifest_dir);
    let obj_dir = out_dir.join("engine-obj");
    // Objects of sources that left the list must not end up in the archive.
    let _ = fs::remove_dir_all(&obj_dir);
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        panic!("cannot create {}: {e}", obj_dir.display());
    }

    let objects = if user_env("FIELDOPS_UNITY").as_deref() != Some("0") {
        vec![compile_unity(&compiler, &manifest_dir, &sources, &obj_dir)]
    } else {
        compile_parallel(&compiler, &manifest_dir, &sources, &obj_dir)
    };

    let archive = out_dir.join(format!("lib{LIB_NAME}.a"));
    make_archive(&archive, &objects);

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={LIB_NAME}");
    if let Some(runtime) = cxx_runtime(&target_os) {
        println!("cargo:rustc-link-lib={runtime}");
    }
}

/// A variable Cargo sets for every build script; missing means we are not run by Cargo.
fn cargo_env(name: &str) -> String {
    match env::var(name) {
        Ok(value) => value,
        Err(_) => panic!("{name} is not set; build.rs is meant to be run by Cargo"),
    }
}

/// A variable the user may set; a change to it reruns this script.
fn user_env(name: &str) -> Option<String> {
    println!("cargo:rerun-if-env-changed={name}");
    match env::var(name) {
        Ok(value) if !value.trim().is_empty() => Some(value),
        _ => None,
    }
}

/// The C++ runtime the engine needs, by target OS.
fn cxx_runtime(target_os: &str) -> Option<&'static str> {
    match target_os {
        "macos" | "ios" | "tvos" | "watchos" | "visionos" | "freebsd" | "openbsd" => Some("c++"),
        "windows" => None,
        _ => Some("stdc++"),
    }
}

/// Sources named in the list, one path per line up to the `[tools]` line;
/// blank lines and `#` comments skipped.
fn read_source_list(path: &Path) -> Vec<String> {
    let text = match fs::read_to_string(path) {
        Ok(text) => text,
        Err(e) => panic!("cannot read {}: {e}", path.display()),
    };
    let mut sources = Vec::new();
    for line in text.lines() {
        let line = line.trim();
        if line == TOOLS_MARKER {
            break;
        }
        if !line.is_empty() && !line.starts_with('#') {
            sources.push(line.to_owned());
        }
    }
    assert!(!sources.is_empty(), "{} lists no sources", path.display());
    sources
}

/// Every `.h` and `.def` file under `dir`, appended to `found`.
fn headers_under(dir: &Path, found: &mut Vec<PathBuf>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(e) => panic!("cannot list {}: {e}", dir.display()),
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(e) => panic!("cannot list {}: {e}", dir.display()),
        };
        if path.is_dir() {
            headers_under(&path, found);
        } else {
            let ext = path.extension().and_then(|e| e.to_str()).unwrap_or("");
            if ext == "h" || ext == "def" {
                found.push(path);
            }
        }
    }
}

struct Compiler {
    program: String,
    args: Vec<String>,
}

impl Compiler {
    fn from_env(manifest_dir: &Path) -> Compiler {
        let cxx = user_env("CXX").unwrap_or_else(|| "c++".to_owned());
        let mut words = cxx.split_whitespace();
        let program = words.next().unwrap_or("c++").to_owned();
        let mut args = Vec::new();
        for word in words {
            args.push(word.to_owned());
        }
        let gcc = is_gcc(&program, &args);
        for flag in ["-std=c++17", "-fPIC", OPT] {
            args.push(flag.to_owned());
        }
        if gcc {
            for flag in GCC_OPT {
                args.push(flag.to_owned());
            }
        }
        args.push(format!("-I{}", manifest_dir.join("src").display()));
        if let Some(flags) = user_env("CXXFLAGS") {
            for flag in flags.split_whitespace() {
                args.push(flag.to_owned());
            }
        }
        Compiler { program, args }
    }

    /// Starts compiling `source` to `object`, its messages captured.
    fn start(&self, source: &Path, object: &Path) -> Child {
        let mut command = Command::new(&self.program);
        command.args(&self.args).arg("-c").arg(source).arg("-o").arg(object);
        command.stdin(Stdio::null()).stdout(Stdio::piped()).stderr(Stdio::piped());
        match command.spawn() {
            Ok(child) => child,
            Err(e) => panic!("cannot run the C++ compiler `{}` (set CXX to choose another): {e}", self.program),
        }
    }

    /// Waits for a compiler started by `start`. Its messages are replayed to
    /// stderr (warnings too: Cargo shows them with `-vv`, or when the build
    /// fails); a failure is the message to panic with.
    fn finish(&self, child: Child, source: &Path) -> Result<(), String> {
        let output = match child.wait_with_output() {
            Ok(output) => output,
            Err(e) => return Err(format!("lost the C++ compiler `{}` on {}: {e}", self.program, source.display())),
        };
        replay(&output);
        if output.status.success() {
            Ok(())
        } else {
            Err(format!(
                "the C++ compiler `{}` failed on {} ({}); its messages are above",
                self.program,
                source.display(),
                output.status
            ))
        }
    }
}

/// True when `program args --version` names GCC (and not clang, which some
/// systems install as `gcc` or `c++`); false when it cannot be run.
fn is_gcc(program: &str, args: &[String]) -> bool {
    let output = Command::new(program).args(args).arg("--version").stdin(Stdio::null()).output();
    let text = match output {
        Ok(output) if output.status.success() => String::from_utf8_lossy(&output.stdout).into_owned(),
        _ => return false,
    };
    !text.contains("clang") && (text.contains("GCC") || text.contains("Free Software Foundation"))
}

/// Copies a tool's output to this script's stderr, which Cargo shows when the build fails.
/// The tool's stdout must not reach our stdout, where Cargo reads instructions.
fn replay(output: &Output) {
    let mut stderr = std::io::stderr().lock();
    let _ = stderr.write_all(&output.stdout);
    let _ = stderr.write_all(&output.stderr);
}

fn object_name(source: &str) -> String {
    let mut name = String::new();
    for c in source.chars() {
        name.push(if c.is_ascii_alphanumeric() || c == '_' || c == '-' { c } else { '_' });
    }
    name.push_str(".o");
    name
}

/// One compiler per source, at most Cargo's job count at a time. After a
/// failure no new compiler starts; the running ones are waited for.
fn compile_parallel(compiler: &Compiler, manifest_dir: &Path, sources: &[String], obj_dir: &Path) -> Vec<PathBuf> {
    let jobs = match env::var("NUM_JOBS").ok().and_then(|n| n.parse::<usize>().ok()) {
        Some(n) if n > 0 => n,
        _ => match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        },
    };
    let mut objects = Vec::new();
    let mut running: Vec<(Child, PathBuf)> = Vec::new();
    let mut failure: Option<String> = None;
    for source in sources {
        if running.len() >= jobs {
            let (child, path) = running.remove(0);
            if let Err(message) = compiler.finish(child, &path) {
                failure.get_or_insert(message);
            }
        }
        if failure.is_some() {
            break;
        }
        let path = manifest_dir.join(source);
        let object = obj_dir.join(object_name(source));
        running.push((compiler.start(&path, &object), path));
        objects.push(object);
    }
    for (child, path) in running {
        if let Err(message) = compiler.finish(child, &path) {
            failure.get_or_insert(message);
        }
    }
    if let Some(message) = failure {
        panic!("{message}");
    }
    objects
}

/// One translation unit that includes every source.
fn compile_unity(compiler: &Compiler, manifest_dir: &Path, sources: &[String], obj_dir: &Path) -> PathBuf {
    let mut text = String::from("// Generated by build.rs: the whole engine as one translation unit.\n");
    for source in sources {
        let path = manifest_dir.join(source).display().to_string().replace('\\', "/");
        text.push_str("#include \"");
        text.push_str(&path);
        text.push_str("\"\n");
    }
    let unity = obj_dir.join("fieldops_unity.cpp");
    if let Err(e) = fs::write(&unity, text) {
        panic!("cannot write {}: {e}", unity.display());
    }
    let object = obj_dir.join("fieldops_unity.o");
    if let Err(message) = compiler.finish(compiler.start(&unity, &object), &unity) {
        panic!("{message}");
    }
    object
}

fn make_archive(archive: &Path, objects: &[PathBuf]) {
    let ar = user_env("AR").unwrap_or_else(|| "ar".to_owned());
    let mut words = ar.split_whitespace();
    let program = words.next().unwrap_or("ar").to_owned();
    // `ar crs` adds to an existing archive; start from nothing.
    let _ = fs::remove_file(archive);
    let output = Command::new(&program).args(words).arg("crs").arg(archive).args(objects).output();
    let output = match output {
        Ok(output) => output,
        Err(e) => panic!("cannot run the archiver `{program}` (set AR to choose another): {e}"),
    };
    if !output.status.success() {
        replay(&output);
        panic!("the archiver `{program}` failed ({}); its messages are above", output.status);
    }
}
