//! Compiles the C++ engine into a static library and links it into the proc-macro.
//!
//! The list of sources is `engine_sources.txt` (shared with the CMake build);
//! the ones after its `[tools]` line serve the tests and tools only and are
//! not compiled here. They are compiled as a few translation units side by
//! side, each including a run of consecutive sources of about the same size:
//! the engine includes no standard C++ header, so a unit costs little beyond
//! its own code, and three units take about 60% of the wall time of one for
//! a fifth more CPU time. Never more units than Cargo's `NUM_JOBS`, so a
//! one-job build compiles a single unit. `FIELDOPS_UNITY=1` forces one unit,
//! `FIELDOPS_UNITY=0` one unit per source. benches/cold_build.sh measures them.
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
/// Optimisation for the engine. With g++ 12, -Og compiles it in about 60% of
/// the instructions of -O1 (2.4 G against 3.8 G for one unit) and produces
/// smaller code that runs an expansion at most a third slower, a few
/// microseconds per derive call. clang treats -Og as -O1.
const OPT: &str = "-Og";
/// How many translation units the engine is split into at most.
const UNITS: usize = 3;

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

    let jobs = job_count();
    let units = match user_env("FIELDOPS_UNITY").as_deref() {
        Some("0") => sources.len(),
        Some("1") => 1,
        _ => UNITS.min(jobs),
    };
    let groups = split_sources(&manifest_dir, &sources, units);
    let objects = compile_units(&compiler, &manifest_dir, &groups, &obj_dir, jobs);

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
        for flag in ["-std=c++17", "-fPIC", OPT] {
            args.push(flag.to_owned());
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

/// Copies a tool's output to this script's stderr, which Cargo shows when the build fails.
/// The tool's stdout must not reach our stdout, where Cargo reads instructions.
fn replay(output: &Output) {
    let mut stderr = std::io::stderr().lock();
    let _ = stderr.write_all(&output.stdout);
    let _ = stderr.write_all(&output.stderr);
}

/// Cargo's job count, else the machine's parallelism.
fn job_count() -> usize {
    match env::var("NUM_JOBS").ok().and_then(|n| n.parse::<usize>().ok()) {
        Some(n) if n > 0 => n,
        _ => match std::thread::available_parallelism() {
            Ok(n) => n.get(),
            Err(_) => 1,
        },
    }
}

/// Splits the sources, in order, into at most `units` runs of about the same
/// number of bytes.
fn split_sources(manifest_dir: &Path, sources: &[String], units: usize) -> Vec<Vec<String>> {
    let mut sizes = Vec::new();
    let mut total = 0u64;
    for source in sources {
        let size = match fs::metadata(manifest_dir.join(source)) {
            Ok(meta) => meta.len(),
            Err(e) => panic!("cannot read {source}: {e}"),
        };
        sizes.push(size);
        total += size;
    }
    let units = units.max(1) as u64;
    let mut groups: Vec<Vec<String>> = vec![Vec::new()];
    let mut done = 0u64;
    for (source, size) in sources.iter().zip(sizes) {
        // Start a new run once this one has reached its share of the bytes.
        let k = groups.len() as u64;
        if !groups[groups.len() - 1].is_empty() && done * units >= total * k && k < units {
            groups.push(Vec::new());
        }
        let last = groups.len() - 1;
        groups[last].push(source.clone());
        done += size;
    }
    groups
}

/// Compiles each group of sources as one translation unit (a source of its
/// own when the group has one), at most `jobs` compilers at a time. After a
/// failure no new compiler starts; the running ones are waited for.
fn compile_units(
    compiler: &Compiler,
    manifest_dir: &Path,
    groups: &[Vec<String>],
    obj_dir: &Path,
    jobs: usize,
) -> Vec<PathBuf> {
    let mut objects = Vec::new();
    let mut running: Vec<(Child, PathBuf)> = Vec::new();
    let mut failure: Option<String> = None;
    for (k, group) in groups.iter().enumerate() {
        if running.len() >= jobs.max(1) {
            let (child, path) = running.remove(0);
            if let Err(message) = compiler.finish(child, &path) {
                failure.get_or_insert(message);
            }
        }
        if failure.is_some() {
            break;
        }
        let (path, object) = if group.len() == 1 {
            (manifest_dir.join(&group[0]), obj_dir.join(object_name(&group[0])))
        } else {
            (write_unit(manifest_dir, group, obj_dir, k), obj_dir.join(format!("fieldops_unit{k}.o")))
        };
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

fn object_name(source: &str) -> String {
    let mut name = String::new();
    for c in source.chars() {
        name.push(if c.is_ascii_alphanumeric() || c == '_' || c == '-' { c } else { '_' });
    }
    name.push_str(".o");
    name
}

/// A translation unit that includes the sources of `group`.
fn write_unit(manifest_dir: &Path, group: &[String], obj_dir: &Path, k: usize) -> PathBuf {
    let mut text = String::from("// Generated by build.rs: engine sources compiled as one translation unit.\n");
    for source in group {
        let path = manifest_dir.join(source).display().to_string().replace('\\', "/");
        text.push_str("#include \"");
        text.push_str(&path);
        text.push_str("\"\n");
    }
    let unit = obj_dir.join(format!("fieldops_unit{k}.cpp"));
    if let Err(e) = fs::write(&unit, text) {
        panic!("cannot write {}: {e}", unit.display());
    }
    unit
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
