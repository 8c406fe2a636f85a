//! Compiles the C++ engine into a static library and links it into the proc-macro.
//!
//! The list of sources is `engine_sources.txt` (shared with the CMake build).
//! By default each source is its own translation unit, compiled in parallel;
//! `FIELDOPS_UNITY=1` compiles them all as one translation unit instead.
//!
//! Honoured variables: `CXX` (default `c++`, may carry leading arguments such
//! as `ccache g++`), `CXXFLAGS` (split on whitespace, added after ours), `AR`
//! (default `ar`).

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::io::Write as _;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

const LIB_NAME: &str = "fieldops_engine";
const SOURCE_LIST: &str = "engine_sources.txt";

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
    for header in headers_under(&manifest_dir.join("src")) {
        println!("cargo:rerun-if-changed={}", header.display());
    }

    let compiler = Compiler::from_env(&manifest_dir);
    let obj_dir = out_dir.join("engine-obj");
    // Objects of sources that left the list must not end up in the archive.
    let _ = fs::remove_dir_all(&obj_dir);
    fs::create_dir_all(&obj_dir)
        .unwrap_or_else(|e| panic!("cannot create {}: {e}", obj_dir.display()));

    let objects = if user_env("FIELDOPS_UNITY").as_deref() == Some("1") {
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
    env::var(name).unwrap_or_else(|_| panic!("{name} is not set; build.rs is meant to be run by Cargo"))
}

/// A variable the user may set; a change to it reruns this script.
fn user_env(name: &str) -> Option<String> {
    println!("cargo:rerun-if-env-changed={name}");
    env::var(name).ok().filter(|v| !v.trim().is_empty())
}

/// The C++ runtime the engine needs, by target OS.
fn cxx_runtime(target_os: &str) -> Option<&'static str> {
    match target_os {
        "macos" | "ios" | "tvos" | "watchos" | "visionos" | "freebsd" | "openbsd" => Some("c++"),
        "windows" => None,
        _ => Some("stdc++"),
    }
}

/// Sources named in the list, one path per line; blank lines and `#` comments skipped.
fn read_source_list(path: &Path) -> Vec<String> {
    let text = fs::read_to_string(path)
        .unwrap_or_else(|e| panic!("cannot read {}: {e}", path.display()));
    let sources: Vec<String> = text
        .lines()
        .map(str::trim)
        .filter(|line| !line.is_empty() && !line.starts_with('#'))
        .map(str::to_owned)
        .collect();
    assert!(!sources.is_empty(), "{} lists no sources", path.display());
    sources
}

/// Every `.h` and `.def` file under `root`, found without recursion, in a stable order.
fn headers_under(root: &Path) -> Vec<PathBuf> {
    let mut found = Vec::new();
    let mut pending = vec![root.to_path_buf()];
    while let Some(dir) = pending.pop() {
        let entries = fs::read_dir(&dir)
            .unwrap_or_else(|e| panic!("cannot list {}: {e}", dir.display()));
        for entry in entries {
            let path = entry
                .unwrap_or_else(|e| panic!("cannot list {}: {e}", dir.display()))
                .path();
            if path.is_dir() {
                pending.push(path);
            } else if matches!(path.extension().and_then(|e| e.to_str()), Some("h" | "def")) {
                found.push(path);
            }
        }
    }
    found.sort();
    found
}

struct Compiler {
    program: String,
    args: Vec<String>,
}

impl Compiler {
    fn from_env(manifest_dir: &Path) -> Compiler {
        let cxx = user_env("CXX").unwrap_or_else(|| "c++".to_owned());
        let mut words = cxx.split_whitespace().map(str::to_owned);
        let program = words.next().unwrap_or_else(|| "c++".to_owned());
        let mut args: Vec<String> = words.collect();
        args.extend(["-std=c++17", "-fPIC", "-O2"].map(str::to_owned));
        args.push(format!("-I{}", manifest_dir.join("src").display()));
        if let Some(flags) = user_env("CXXFLAGS") {
            args.extend(flags.split_whitespace().map(str::to_owned));
        }
        Compiler { program, args }
    }

    /// Compiles `source` to `object`. The compiler's messages are replayed to
    /// stderr (warnings too: Cargo shows them with `-vv`, or when the build fails).
    fn compile(&self, source: &Path, object: &Path) -> Result<(), String> {
        let mut command = Command::new(&self.program);
        command.args(&self.args).arg("-c").arg(source).arg("-o").arg(object);
        let output = command.output().map_err(|e| {
            format!("cannot run the C++ compiler `{}` (set CXX to choose another): {e}", self.program)
        })?;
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

/// Copies a tool's output to this script's stderr, which Cargo shows when the build fails.
/// The tool's stdout must not reach our stdout, where Cargo reads instructions.
fn replay(output: &Output) {
    let mut stderr = std::io::stderr().lock();
    let _ = stderr.write_all(&output.stdout);
    let _ = stderr.write_all(&output.stderr);
}

fn object_name(source: &str) -> String {
    let mut name: String = source
        .chars()
        .map(|c| if c.is_ascii_alphanumeric() || c == '_' || c == '-' { c } else { '_' })
        .collect();
    name.push_str(".o");
    name
}

fn compile_parallel(
    compiler: &Compiler,
    manifest_dir: &Path,
    sources: &[String],
    obj_dir: &Path,
) -> Vec<PathBuf> {
    let jobs: Vec<(PathBuf, PathBuf)> = sources
        .iter()
        .map(|s| (manifest_dir.join(s), obj_dir.join(object_name(s))))
        .collect();
    let workers = thread::available_parallelism()
        .map(|n| n.get())
        .unwrap_or(1)
        .min(jobs.len());
    let next = AtomicUsize::new(0);
    let failure: Mutex<Option<String>> = Mutex::new(None);
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some((source, object)) = jobs.get(i) else { break };
                if let Err(message) = compiler.compile(source, object) {
                    failure.lock().unwrap().get_or_insert(message);
                    // Let the running jobs finish, start no new ones.
                    next.store(jobs.len(), Ordering::Relaxed);
                    break;
                }
            });
        }
    });
    if let Some(message) = failure.into_inner().unwrap() {
        panic!("{message}");
    }
    jobs.into_iter().map(|(_, object)| object).collect()
}

/// One translation unit that includes every source.
fn compile_unity(
    compiler: &Compiler,
    manifest_dir: &Path,
    sources: &[String],
    obj_dir: &Path,
) -> PathBuf {
    let mut text = String::from("// Generated by build.rs: the whole engine as one translation unit.\n");
    for source in sources {
        let path = manifest_dir.join(source);
        let _ = writeln!(text, "#include \"{}\"", path.display().to_string().replace('\\', "/"));
    }
    let unity = obj_dir.join("fieldops_unity.cpp");
    fs::write(&unity, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", unity.display()));
    let object = obj_dir.join("fieldops_unity.o");
    if let Err(message) = compiler.compile(&unity, &object) {
        panic!("{message}");
    }
    object
}

fn make_archive(archive: &Path, objects: &[PathBuf]) {
    let ar = user_env("AR").unwrap_or_else(|| "ar".to_owned());
    let mut words = ar.split_whitespace();
    let program = words.next().unwrap_or("ar");
    // `ar crs` adds to an existing archive; start from nothing.
    let _ = fs::remove_file(archive);
    let output = Command::new(program)
        .args(words)
        .arg("crs")
        .arg(archive)
        .args(objects)
        .output()
        .unwrap_or_else(|e| panic!("cannot run the archiver `{program}` (set AR to choose another): {e}"));
    if !output.status.success() {
        replay(&output);
        panic!("the archiver `{program}` failed ({}); its messages are above", output.status);
    }
}
