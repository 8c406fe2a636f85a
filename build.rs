//! Compiles the C++ engine into a static library and links it into the proc-macro.
//!
//! Which compiler, archiver and flags: `toolchain.rs` (pure functions, tested
//! by tests/toolchain.rs). This file reads the environment, asks the compiler
//! what it is (one preprocessor run on a tiny file, before anything is
//! compiled), compiles and archives.
//!
//! The list of sources is `engine_sources.txt` (shared with the CMake build);
//! the ones after its `[tools]` line serve the tests and tools only and are
//! not compiled here. They are compiled as translation units side by side,
//! started in the list's order (the costliest first), one per run of
//! sources between its `# [unit]` lines: three, the parser (the costliest
//! source) alone and two others costing about what it does
//! (benches/unit_costs.sh counts them). The engine includes no standard C++
//! header, so a unit costs little beyond its own code and the engine's
//! headers, which each unit compiles again: with g++ 12 at -Og the three
//! units take 18% more instructions than one (3.79 G against 3.21 G), the
//! slowest 1.27 G, the parser's 1.26 G; a fourth unit could not make the
//! slowest cheaper than the parser's. The
//! split is the same whatever Cargo's `NUM_JOBS` (which only caps how many
//! compilers run at once), so the objects and the archive are the same
//! bytes for every job count. `FIELDOPS_UNITY=1` forces one unit,
//! `FIELDOPS_UNITY=0` one unit per source. benches/cold_build.sh measures
//! them.
//!
//! The compiler runs in the objects' directory, which holds a copy of the
//! crate's `src/` (its C++ files), on relative paths: each unit is a
//! generated file there that includes its sources by their path under
//! `src/` (the include directory). So the command and every path the
//! compiler reads are the same in every build, in any target directory and
//! on any machine (what a compiler cache hashes), and no absolute path of
//! the build reaches an object: only debug info records the working
//! directory, and toolchain.rs has the compiler record `.` in its place.
//!
//! Cargo's instructions are printed only once everything succeeded; a failure
//! prints its message alone on stderr (Cargo always reruns a failed script).
//!
//! This script is itself compiled on every cold build of a user's project,
//! before anything else of fieldops can start, so it stays cheap to compile:
//! child processes instead of threads, `print!` and `eprint!` rather than
//! writes to a locked stdout (rustc compiles the standard library's generic
//! code again for each crate that uses it), and commands that are never
//! dropped. `rustc -Z time-passes` and the instructions callgrind counts for
//! `rustc build.rs` show what a change costs.

#[path = "toolchain.rs"]
mod toolchain;

use std::env;
use std::fs;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};

use toolchain::{Family, Platform, Probe, Setting};

const LIB_NAME: &str = "fieldops_engine";
const SOURCE_LIST: &str = "engine_sources.txt";
/// The line of the source list after which come the sources the proc-macro does not use.
const TOOLS_MARKER: &str = "[tools]";
/// The line of the source list between two translation units' sources.
const UNIT_MARKER: &str = "# [unit]";

fn main() {
    let mut instructions = String::new();
    match build(&mut instructions) {
        // `print!` and `eprint!` rather than writes to a locked handle, whose
        // generic writing code would be compiled into this script.
        Ok(()) => print!("{instructions}"),
        Err(message) => {
            eprint!("\n{message}\n");
            std::process::exit(1);
        }
    }
}

/// Appends Cargo's instruction `cargo:` + `parts` to `out`, a line.
fn instruction(out: &mut String, parts: &[&str]) {
    out.push_str("cargo:");
    for part in parts {
        out.push_str(part);
    }
    out.push_str("\n");
}

/// Builds the archive; `instructions` collects Cargo's instructions, printed
/// only on success.
fn build(instructions: &mut String) -> Result<(), String> {
    let manifest_dir = PathBuf::from(cargo_env("CARGO_MANIFEST_DIR")?);
    let out_dir = PathBuf::from(cargo_env("OUT_DIR")?);
    let platform = platform()?;
    let get = |name: &str| env::var(name).ok();
    let mut read = Vec::new();

    let list_path = manifest_dir.join(SOURCE_LIST);
    instruction(instructions, &["rerun-if-changed=", &list_path.display().to_string()]);
    read.push("FIELDOPS_UNITY".to_owned());
    let groups = read_source_list(&list_path, get("FIELDOPS_UNITY").as_deref())?;
    for group in &groups {
        for source in group {
            instruction(instructions, &["rerun-if-changed=", &manifest_dir.join(source).display().to_string()]);
        }
    }

    let cxx = toolchain::lookup("CXX", &platform.triple, false, &get, &mut read);
    let flags = toolchain::lookup("CXXFLAGS", &platform.triple, true, &get, &mut read);
    let ar = toolchain::lookup("AR", &platform.triple, false, &get, &mut read);
    read.push("CRATE_CC_NO_DEFAULTS".to_owned());
    let no_defaults = !matches!(get("CRATE_CC_NO_DEFAULTS").as_deref(), None | Some("") | Some("0"));
    for var in &read {
        instruction(instructions, &["rerun-if-env-changed=", var]);
    }

    let obj_dir = out_dir.join("engine-obj");
    // Objects of sources that left the list must not end up in the archive.
    let _ = fs::remove_dir_all(&obj_dir);
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        return Err(io_message("create", &obj_dir, &e));
    }
    copy_sources(&manifest_dir.join(toolchain::INCLUDE_DIR), &obj_dir.join(toolchain::INCLUDE_DIR), instructions)?;

    let compiler = Compiler::new(&platform, cxx, flags);
    let probe = compiler.probe(&platform, &obj_dir)?;
    let options = toolchain::Options {
        opt_level: get("OPT_LEVEL").unwrap_or_default(),
        debug: get("DEBUG").unwrap_or_default(),
        no_defaults,
        work_dir: obj_dir.display().to_string(),
    };
    let args = toolchain::compile_args(&platform, &probe, &options, &compiler.leading, &compiler.user_flags);
    for flag in &compiler.user_flags {
        if toolchain::is_dropped(probe.family, flag) {
            instruction(
                instructions,
                &[
                    "warning=fieldops' engine is built without ",
                    flag,
                    " (",
                    &compiler.flags_origin,
                    "): coverage instrumentation leaves the proc-macro unloadable",
                ],
            );
        }
    }

    let objects = compile_units(&compiler, &probe, &args, &groups, &obj_dir, job_count())?;

    let archive = out_dir.join(toolchain::archive_name(&platform, LIB_NAME));
    make_archive(&platform, probe.family, ar, &archive, &obj_dir, &objects)?;

    instruction(instructions, &["rustc-link-search=native=", &out_dir.display().to_string()]);
    instruction(instructions, &["rustc-link-lib=static=", LIB_NAME]);
    Ok(())
}

/// A variable Cargo sets for every build script; missing means we are not run by Cargo.
fn cargo_env(name: &str) -> Result<String, String> {
    match env::var(name) {
        Ok(value) => Ok(value),
        Err(_) => Err(format!("{name} is not set; build.rs is meant to be run by Cargo")),
    }
}

/// The machine the engine is for: the host, as Cargo describes it to a
/// proc-macro's build script.
fn platform() -> Result<Platform, String> {
    let cfg = |name: &str| env::var(format!("CARGO_CFG_TARGET_{name}")).unwrap_or_default();
    let width = cfg("POINTER_WIDTH");
    let crt_static = cfg("FEATURE").split(',').any(|feature| feature == "crt-static");
    Ok(Platform {
        triple: cargo_env("TARGET")?,
        arch: cfg("ARCH"),
        os: cfg("OS"),
        env: cfg("ENV"),
        pointer_width: match width.parse() {
            Ok(bits) => bits,
            Err(_) => return Err(format!("CARGO_CFG_TARGET_POINTER_WIDTH is `{width}`")),
        },
        endian: cfg("ENDIAN"),
        crt_static,
    })
}

/// Sources named in the list, one path per line up to the `[tools]` line
/// (other `#` lines are comments), in the groups to compile as one unit
/// each: the runs between its `# [unit]` lines, empty runs left out, or for
/// `unity` `1` all of them in one and for `0` one for each source.
fn read_source_list(path: &Path, unity: Option<&str>) -> Result<Vec<Vec<String>>, String> {
    let text = match fs::read_to_string(path) {
        Ok(text) => text,
        Err(e) => return Err(io_message("read", path, &e)),
    };
    let mut groups: Vec<Vec<String>> = Vec::new();
    let mut new_group = true;
    for line in text.lines().map(str::trim).filter(|line| !line.is_empty()) {
        if line == TOOLS_MARKER {
            break;
        }
        if line == UNIT_MARKER {
            new_group |= unity != Some("1");
        } else if !line.starts_with('#') {
            if new_group || unity == Some("0") {
                groups.push(Vec::new());
                new_group = false;
            }
            let last = groups.len() - 1;
            groups[last].push(line.to_owned());
        }
    }
    if groups.is_empty() {
        return Err(format!("{} lists no sources", path.display()));
    }
    Ok(groups)
}

/// Copies the engine's C++ files under `from` (`.cpp`, `.h`, `.def`) to the
/// same places under `to`, and appends a `rerun-if-changed` instruction for
/// every `.h` and `.def` file (the sources have theirs from the list), in
/// directory order (Cargo does not care about the order).
fn copy_sources(from: &Path, to: &Path, instructions: &mut String) -> Result<(), String> {
    let entries = match fs::read_dir(from) {
        Ok(entries) => entries,
        Err(e) => return Err(io_message("list", from, &e)),
    };
    if let Err(e) = fs::create_dir_all(to) {
        return Err(io_message("create", to, &e));
    }
    for entry in entries {
        let path = match entry {
            Ok(entry) => entry.path(),
            Err(e) => return Err(io_message("list", from, &e)),
        };
        let copy = match path.file_name() {
            Some(name) => to.join(name),
            None => continue,
        };
        if path.is_dir() {
            copy_sources(&path, &copy, instructions)?;
            continue;
        }
        let ext = path.extension().and_then(|e| e.to_str()).unwrap_or("");
        if ext == "h" || ext == "def" {
            instruction(instructions, &["rerun-if-changed=", &path.display().to_string()]);
        }
        if ext == "h" || ext == "def" || ext == "cpp" {
            if let Err(e) = fs::copy(&path, &copy) {
                return Err(io_message("copy", &path, &e));
            }
        }
    }
    Ok(())
}

/// The chosen compiler: its program, the words that came with it (`ccache
/// g++` runs `ccache` with `g++` first), the user's flags, and where each
/// came from for messages.
struct Compiler {
    program: String,
    leading: Vec<String>,
    user_flags: Vec<String>,
    /// `CXX=…` or `the default c++`.
    origin: String,
    /// `CXXFLAGS=…`, or empty when no flags variable is set.
    flags_origin: String,
    host: String,
}

impl Compiler {
    fn new(platform: &Platform, cxx: Option<Setting>, flags: Option<Setting>) -> Compiler {
        let (program, leading) = program_and_leading(&cxx, toolchain::default_compiler(platform));
        let origin = toolchain::origin(&cxx, &program);
        let (mut user_flags, mut flags_origin) = (Vec::new(), String::new());
        if let Some(flags) = &flags {
            user_flags = toolchain::split_words(&flags.value);
            flags_origin = format!("{}={}", flags.var, flags.value.trim());
        }
        Compiler { program, leading, user_flags, origin, flags_origin, host: platform.triple.clone() }
    }

    /// A command to run the compiler in `dir`, its output captured. Commands
    /// are never dropped (the script ends soon after): `Command`'s drop code,
    /// its environment map's above all, would add about 1,300 lines of LLVM
    /// IR (5% of this script's) to what rustc compiles for it.
    fn command(&self, dir: &Path) -> ManuallyDrop<Command> {
        let mut command = ManuallyDrop::new(Command::new(&self.program));
        command.current_dir(dir).stdin(Stdio::null()).stdout(Stdio::piped()).stderr(Stdio::piped());
        command
    }

    /// Preprocesses `PROBE_SOURCE` with the user's flags (or none) and reads
    /// what the compiler says it is.
    fn run_probe(&self, dir: &Path, with_flags: bool) -> Result<Result<Probe, String>, String> {
        let mut command = self.command(dir);
        // Each `args` call here takes a `&[String]`: one copy of that generic method.
        command.args(&self.leading as &[String]);
        if with_flags {
            command.args(&self.user_flags as &[String]);
        }
        command.arg("-E").arg("fieldops_probe.cpp");
        let output = command.output();
        let output = match output {
            Ok(output) => output,
            Err(e) => return Err(toolchain::missing_compiler_message(&self.host, &self.origin, &e.to_string())),
        };
        if !output.status.success() {
            return Ok(Err(first_lines(&output.stderr, 8)));
        }
        let text = String::from_utf8_lossy(&output.stdout);
        match toolchain::parse_probe(&text) {
            Some(probe) => Ok(Ok(probe)),
            None => Err(format!(
                "fieldops: {} is not a C++ compiler this build knows: preprocessing a test file showed it is \
                 none of GCC, Clang, MSVC cl and clang-cl. Set CXX (or {}) to one of those.",
                self.origin,
                toolchain::host_vars("CXX", &self.host)
            )),
        }
    }

    /// What the compiler is, checked against the host: the message names the
    /// variable to set when it builds for another machine or rejects the flags.
    fn probe(&self, platform: &Platform, dir: &Path) -> Result<Probe, String> {
        let file = dir.join("fieldops_probe.cpp");
        if let Err(e) = fs::write(&file, toolchain::PROBE_SOURCE) {
            return Err(io_message("write", &file, &e));
        }
        let host = &platform.triple;
        let flags_fix = self.flags_fix();
        let probe = match self.run_probe(dir, true)? {
            Ok(probe) => probe,
            Err(stderr) => {
                let without = if self.user_flags.is_empty() { None } else { self.run_probe(dir, false)?.ok() };
                return Err(if without.is_some() {
                    format!(
                        "{stderr}\nfieldops: {} rejects the flags {} (its messages are above). The engine is built \
                         for the host {host}: if those flags are for a cross target, {flags_fix}.",
                        self.origin, self.flags_origin
                    )
                } else {
                    format!("{stderr}\nfieldops: {} fails on a small test file that includes nothing; its messages are above.", self.origin)
                });
            }
        };
        let expected = toolchain::describe(&platform.arch, platform.pointer_width, platform.object_format());
        if let Some(produced) = toolchain::probe_mismatch(platform, &probe) {
            let flags_to_blame = !self.user_flags.is_empty()
                && match self.run_probe(dir, false)? {
                    Ok(plain) => toolchain::probe_mismatch(platform, &plain).is_none(),
                    Err(_) => false,
                };
            return Err(if flags_to_blame {
                format!(
                    "fieldops' engine is built for the host {host} ({expected}), but {} with {} produces {produced} \
                     objects; {flags_fix}.",
                    self.origin, self.flags_origin
                )
            } else {
                format!(
                    "fieldops' engine is built for the host {host} ({expected}), but {} produces {produced} objects; \
                     set {} to a compiler for the host.",
                    self.origin,
                    toolchain::host_vars("CXX", host)
                )
            });
        }
        let too_old = match probe.family {
            Family::Gnu => probe.version < 7,
            Family::Clang | Family::ClangCl => probe.version < 5,
            Family::Msvc => probe.version < 1914,
        };
        if too_old {
            return Err(format!(
                "fieldops' engine needs a C++17 compiler, and {} is {} {}, which is too old; set CXX (or {}) to a newer one.",
                self.origin,
                probe.family.name(),
                probe.version,
                toolchain::host_vars("CXX", host)
            ));
        }
        Ok(probe)
    }

    /// Starts compiling `source` to `object` (both relative to `dir`), its messages captured.
    fn start(&self, probe: &Probe, args: &[String], dir: &Path, source: &str, object: &str) -> Result<Child, String> {
        let mut command = self.command(dir);
        let io_args = toolchain::io_args(probe.family, source, object);
        command.args(&self.leading as &[String]).args(args).args(&io_args as &[String]);
        let child = command.spawn();
        match child {
            Ok(child) => Ok(child),
            Err(e) => Err(toolchain::missing_compiler_message(&self.host, &self.origin, &e.to_string())),
        }
    }

    /// Waits for a compiler started by `start`. Its messages are replayed to
    /// stderr (warnings too: Cargo shows them with `-vv`, or when the build
    /// fails); a failure is the message to stop with.
    fn finish(&self, child: Child, source: &str) -> Result<(), String> {
        let output = child.wait_with_output();
        let output = match output {
            Ok(output) => output,
            Err(e) => return Err(format!("lost the C++ compiler `{}` on {source}: {e}", self.program)),
        };
        replay(&output);
        if output.status.success() {
            Ok(())
        } else {
            let mut message =
                format!("fieldops: {} failed on {source} ({}); its messages are above.", self.origin, output.status);
            if !self.flags_origin.is_empty() {
                message.push_str(&format!(
                    "\nIt had the flags {}: if they are for a cross target, {}.",
                    self.flags_origin,
                    self.flags_fix()
                ));
            }
            Err(message)
        }
    }

    /// What to do about flags meant for another machine.
    fn flags_fix(&self) -> String {
        format!(
            "set {} (empty is fine) to give the host build flags of its own",
            toolchain::host_vars("CXXFLAGS", &self.host)
        )
    }
}

/// A tool's program and the words after it from its variable's value, else
/// `default` alone (toolchain.rs's `program_and_leading`, with the file system's answer).
fn program_and_leading(setting: &Option<Setting>, default: &str) -> (String, Vec<String>) {
    toolchain::program_and_leading(setting, default, &|path| Path::new(path).is_file())
}

/// The message for a file operation that failed.
fn io_message(what: &str, path: &Path, error: &std::io::Error) -> String {
    format!("fieldops: cannot {what} {}: {error}", path.display())
}

/// The first `count` lines of a tool's stderr, without the last line end.
fn first_lines(bytes: &[u8], count: usize) -> String {
    let (mut end, mut lines) = (0, 0);
    while end < bytes.len() {
        if bytes[end] == b'\n' {
            lines += 1;
            if lines == count {
                break;
            }
        }
        end += 1;
    }
    while end > 0 && (bytes[end - 1] == b'\n' || bytes[end - 1] == b'\r') {
        end -= 1;
    }
    String::from_utf8_lossy(&bytes[..end]).into_owned()
}

/// Copies a tool's output to this script's stderr, which Cargo shows when the build fails.
/// The tool's stdout must not reach our stdout, where Cargo reads instructions.
fn replay(output: &Output) {
    eprint!("{}{}", String::from_utf8_lossy(&output.stdout), String::from_utf8_lossy(&output.stderr));
}

/// Cargo's job count, else the machine's parallelism.
fn job_count() -> usize {
    if let Ok(jobs) = env::var("NUM_JOBS") {
        // u32, as the other numbers read here: one integer parser.
        match jobs.parse::<u32>() {
            Ok(n) if n > 0 => return n as usize,
            _ => {}
        }
    }
    match std::thread::available_parallelism() {
        Ok(n) => n.get(),
        Err(_) => 1,
    }
}

/// Compiles each group of sources as one translation unit, at most `jobs`
/// compilers at a time, in `obj_dir`; the objects' names relative to it, in
/// order. After a failure no new compiler starts; the running ones are waited for.
fn compile_units(
    compiler: &Compiler,
    probe: &Probe,
    args: &[String],
    groups: &[Vec<String>],
    obj_dir: &Path,
    jobs: usize,
) -> Result<Vec<String>, String> {
    let mut objects = Vec::new();
    let mut running: Vec<(Child, String)> = Vec::new();
    let mut failure: Option<String> = None;
    for (k, group) in groups.iter().enumerate() {
        if running.len() >= jobs.max(1) {
            let (child, unit) = running.remove(0);
            if let Err(message) = compiler.finish(child, &unit) {
                if failure.is_none() {
                    failure = Some(message);
                }
            }
        }
        if failure.is_some() {
            break;
        }
        let unit = write_unit(group, obj_dir, k)?;
        let object = format!("fieldops_unit{k}.{}", toolchain::object_extension(probe.family));
        match compiler.start(probe, args, obj_dir, &unit, &object) {
            Ok(child) => running.push((child, unit)),
            Err(message) => {
                failure = Some(message);
                break;
            }
        }
        objects.push(object);
    }
    for (child, unit) in running {
        if let Err(message) = compiler.finish(child, &unit) {
            if failure.is_none() {
                failure = Some(message);
            }
        }
    }
    match failure {
        Some(message) => Err(message),
        None => Ok(objects),
    }
}

/// A translation unit that includes the sources of `group` by their path
/// under `src/`, the include directory; its name relative to `obj_dir`.
fn write_unit(group: &[String], obj_dir: &Path, k: usize) -> Result<String, String> {
    let mut text = String::from("// Generated by build.rs: engine sources compiled as one translation unit.\n");
    for source in group {
        let under_src = source.strip_prefix("src/").unwrap_or(source);
        text.push_str(&format!("#include \"{under_src}\"\n"));
    }
    let name = format!("fieldops_unit{k}.cpp");
    let unit = obj_dir.join(&name);
    // `&str`, as the probe file's: one copy of the generic `fs::write`.
    if let Err(e) = fs::write(&unit, text.as_str()) {
        return Err(io_message("write", &unit, &e));
    }
    Ok(name)
}

fn make_archive(
    platform: &Platform,
    family: Family,
    ar: Option<Setting>,
    archive: &Path,
    obj_dir: &Path,
    objects: &[String],
) -> Result<(), String> {
    let (default, default_kind) = toolchain::default_archiver(platform, family);
    let kind = if ar.is_some() { toolchain::archiver_kind(platform, family) } else { default_kind };
    let (program, leading) = program_and_leading(&ar, default);
    let origin = toolchain::origin(&ar, &program);
    // `ar crs` adds to an existing archive; start from nothing.
    let _ = fs::remove_file(archive);
    // Not dropped, as `Compiler::command`'s commands.
    let mut command = ManuallyDrop::new(Command::new(&program));
    let archive_args = toolchain::archive_args(kind, &archive.display().to_string(), objects);
    command.current_dir(obj_dir).args(&leading as &[String]).args(&archive_args as &[String]);
    if kind == toolchain::ArchiverKind::AppleAr {
        command.env("ZERO_AR_DATE", "1");
    }
    let output = command.output();
    let output = match output {
        Ok(output) => output,
        Err(e) => {
            return Err(format!(
                "fieldops: cannot run the archiver, {origin} ({e}); set AR (or {}) to choose one.",
                toolchain::host_vars("AR", &platform.triple)
            ))
        }
    };
    if !output.status.success() {
        replay(&output);
        return Err(format!("fieldops: the archiver, {origin}, failed ({}); its messages are above", output.status));
    }
    Ok(())
}
