//! Compiles the C++ engine into a static library and links it into the proc-macro.
//!
//! Which compiler, archiver and flags: `toolchain.rs` (pure functions, tested
//! by tests/toolchain.rs). This file reads the environment, asks the compiler
//! what it is (one preprocessor run on a tiny file, before anything is
//! compiled), compiles and archives.
//!
//! The list of sources is `engine_sources.txt` (shared with the CMake build).
//! Each run of sources between its `# [unit]` lines is one translation unit.
//! The units are compiled side by side, started in the list's order, and the layout does not depend on how
//! many compilers run at once, so the objects and the archive are the same
//! bytes for every job count.
//!
//! How many compilers run at once is Cargo's to say, through its jobserver
//! (`CARGO_MAKEFLAGS`): the first compiler runs in the job slot this script
//! runs in, each further one takes a token from the jobserver and returns it
//! when it ends. Without a jobserver it can use, the script runs one
//! compiler at a time.
//!
//! The compiler runs in the objects' directory, which holds a copy of the
//! crate's `src/` (its C++ files), on relative paths: each unit is a
//! generated file there that includes its sources by their path under
//! `src/` (the include directory). So the command and every path the
//! compiler reads are the same in every build, in any target directory and
//! on any machine (what a compiler cache hashes), but for one flag: with
//! debug info, a compiler that cannot be told to record `.` as its working
//! directory (GCC, older Clang) is told to map the objects' directory to
//! `.` (`-fdebug-prefix-map=DIR=.`). No absolute path of the build reaches
//! an object.
//!
//! Cargo's instructions are printed only once everything succeeded; a failure
//! prints its message alone on stderr (Cargo always reruns a failed script).

#[path = "toolchain.rs"]
mod toolchain;

use std::env;
use std::fs::{self, File};
use std::io::{self, Read, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};
use std::sync::atomic::{AtomicBool, Ordering};

use toolchain::{Family, Platform, Probe, Setting};

const LIB_NAME: &str = "fieldops_engine";
const SOURCE_LIST: &str = "engine_sources.txt";
/// The line of the source list between two translation units' sources.
const UNIT_MARKER: &str = "# [unit]";

fn main() {
    let mut instructions = String::new();
    let built = match cargo_env("CARGO_MANIFEST_DIR") {
        Ok(dir) => build(&mut instructions, Path::new(&dir), Vec::new()),
        Err(message) => Err(message),
    };
    match built {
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
    out.push('\n');
}

/// Builds the archive of the engine under `manifest_dir` (the crate's directory);
/// `instructions` collects Cargo's instructions, printed only on success.
/// `tools` are more translation units, each a list of sources relative to
/// `manifest_dir`, compiled with `manifest_dir` and its `tools` directory on
/// the include path after `src`: the preview's package (tools/Cargo.toml)
/// builds the engine with its own sources this way, and says when to rerun
/// for them.
pub(crate) fn build(instructions: &mut String, manifest_dir: &Path, mut tools: Vec<Vec<String>>) -> Result<(), String> {
    let out_dir = PathBuf::from(cargo_env("OUT_DIR")?);
    let platform = platform()?;
    let get = |name: &str| env::var(name).ok();
    let mut read = Vec::new();

    let list_path = manifest_dir.join(SOURCE_LIST);
    let mut units = read_source_list(&list_path)?;
    let listed = units.len();

    let cxx = toolchain::lookup("CXX", &platform.triple, false, &get, &mut read);
    let flags = toolchain::lookup("CXXFLAGS", &platform.triple, true, &get, &mut read);
    let ar = toolchain::lookup("AR", &platform.triple, false, &get, &mut read);
    read.push("CRATE_CC_NO_DEFAULTS".to_owned());
    let no_defaults = !matches!(get("CRATE_CC_NO_DEFAULTS").as_deref(), None | Some("") | Some("0"));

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
    let mut args = toolchain::compile_args(&platform, &probe, &options, &compiler.leading, &compiler.user_flags);
    if !tools.is_empty() {
        units.append(&mut tools);
        let include = if probe.family.msvc_syntax() { "/I" } else { "-I" };
        args.push(format!("{include}{}", manifest_dir.display()));
        args.push(format!("{include}{}", manifest_dir.join("tools").display()));
    }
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

    let jobserver = Jobserver::from_cargo(get("CARGO_MAKEFLAGS").as_deref());
    let objects = compile_units(&compiler, &probe, &args, &units, &obj_dir, jobserver.as_ref())?;

    let archive = out_dir.join(toolchain::archive_name(&platform, LIB_NAME));
    make_archive(&platform, probe.family, ar, &archive, &obj_dir, &objects)?;

    // What else this script read (copy_sources declared the headers): the
    // list, the sources, its variables.
    instruction(instructions, &["rerun-if-changed=", &list_path.display().to_string()]);
    for sources in &units[..listed] {
        for source in sources {
            instruction(instructions, &["rerun-if-changed=", &manifest_dir.join(source).display().to_string()]);
        }
    }
    for var in &read {
        instruction(instructions, &["rerun-if-env-changed=", var]);
    }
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
    let mut crt_static = false;
    for feature in cfg("FEATURE").split(',') {
        crt_static |= feature == "crt-static";
    }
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

/// The sources of the list, in the runs between its `# [unit]` lines (other
/// `#` lines are comments), empty runs left out: one translation unit each.
pub(crate) fn read_source_list(path: &Path) -> Result<Vec<Vec<String>>, String> {
    let text = match fs::read_to_string(path) {
        Ok(text) => text,
        Err(e) => return Err(io_message("read", path, &e)),
    };
    let mut units = Vec::new();
    let mut run = Vec::new();
    for line in text.lines() {
        let line = line.trim();
        if line == UNIT_MARKER {
            if !run.is_empty() {
                units.push(std::mem::take(&mut run));
            }
        } else if !line.is_empty() && !line.starts_with('#') {
            run.push(line.to_owned());
        }
    }
    if !run.is_empty() {
        units.push(run);
    }
    if units.is_empty() {
        return Err(format!("{} lists no sources", path.display()));
    }
    Ok(units)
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

    /// A command to run the compiler in `dir`, its output captured.
    fn command(&self, dir: &Path) -> Command {
        let mut command = Command::new(&self.program);
        command.current_dir(dir).stdin(Stdio::null()).stdout(Stdio::piped()).stderr(Stdio::piped());
        command
    }

    /// Preprocesses `PROBE_SOURCE` with the user's flags (or none) and reads
    /// what the compiler says it is.
    fn run_probe(&self, dir: &Path, with_flags: bool) -> Result<Result<Probe, String>, String> {
        let mut command = self.command(dir);
        command.args(&self.leading);
        if with_flags {
            command.args(&self.user_flags);
        }
        command.arg("-E").arg("fieldops_probe.cpp");
        let output = command.output();
        let output = match output {
            Ok(output) => output,
            Err(e) => return Err(toolchain::missing_compiler_message(&self.host, &self.origin, &e.to_string())),
        };
        if !output.status.success() {
            // Its first lines: the compiler's own reason comes first.
            let mut first = String::new();
            for line in String::from_utf8_lossy(&output.stderr).lines().take(8) {
                if !first.is_empty() {
                    first.push('\n');
                }
                first.push_str(line);
            }
            return Ok(Err(first));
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

    /// Compiles `source` to `object` (both relative to `dir`). The compiler's
    /// messages are replayed to stderr (warnings too: Cargo shows them with
    /// `-vv`, or when the build fails); a failure is the message to stop with.
    fn compile(&self, probe: &Probe, args: &[String], dir: &Path, source: &str, object: &str) -> Result<(), String> {
        let mut command = self.command(dir);
        let io_args = toolchain::io_args(probe.family, source, object);
        command.args(&self.leading).args(args).args(&io_args);
        let child = match command.spawn() {
            Ok(child) => child,
            Err(e) => return Err(toolchain::missing_compiler_message(&self.host, &self.origin, &e.to_string())),
        };
        let output = match child.wait_with_output() {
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

/// Copies a tool's output to this script's stderr, which Cargo shows when the build fails.
/// The tool's stdout must not reach our stdout, where Cargo reads instructions.
fn replay(output: &Output) {
    eprint!("{}{}", String::from_utf8_lossy(&output.stdout), String::from_utf8_lossy(&output.stderr));
}

/// Cargo's jobserver: a pipe (or a named fifo) that holds a byte, a token,
/// for each job that may run beside the ones running; a job takes one
/// before it starts and writes it back when it ends.
struct Jobserver {
    read: File,
    write: File,
}

/// The byte to give back for a slot this script did not read from the
/// jobserver, its own; Make's and Cargo's tokens are this byte too.
const TOKEN: u8 = b'+';

impl Jobserver {
    /// The jobserver that Cargo's `CARGO_MAKEFLAGS` names, as Make hands it
    /// to its jobs: the last `--jobserver-auth=` (or the older
    /// `--jobserver-fds=`) word, whose value is `fifo:PATH` or two inherited
    /// file descriptors `R,W`. `None` when there is none this script can use.
    fn from_cargo(makeflags: Option<&str>) -> Option<Jobserver> {
        let mut auth = None;
        for word in makeflags?.split_ascii_whitespace() {
            if let Some(value) = word.strip_prefix("--jobserver-auth=") {
                auth = Some(value);
            } else if let Some(value) = word.strip_prefix("--jobserver-fds=") {
                auth = Some(value);
            }
        }
        let auth = auth?;
        if let Some(path) = auth.strip_prefix("fifo:") {
            let fifo = fs::OpenOptions::new().read(true).write(true).open(path).ok()?;
            return Some(Jobserver { write: fifo.try_clone().ok()?, read: fifo });
        }
        Jobserver::from_fds(auth)
    }

    /// `R,W`: both descriptors must be open pipes (Cargo leaves them open
    /// for its build scripts; a number that names nothing, or something
    /// else, means the jobserver did not reach this process).
    #[cfg(unix)]
    fn from_fds(auth: &str) -> Option<Jobserver> {
        use std::os::unix::fs::FileTypeExt;
        use std::os::unix::io::FromRawFd;
        let is_pipe = |fd: &str| match fs::metadata(format!("/dev/fd/{fd}")) {
            Ok(metadata) => metadata.file_type().is_fifo(),
            Err(_) => false,
        };
        let (read, write) = auth.split_once(',')?;
        let (read, write): (u32, u32) = (read.parse().ok()?, write.parse().ok()?);
        if read == write || !is_pipe(&read.to_string()) || !is_pipe(&write.to_string()) {
            return None;
        }
        // SAFETY: both descriptors are open pipes that this process
        // inherited for the jobserver and nothing else in it uses; the
        // files own them from here on.
        unsafe { Some(Jobserver { read: File::from_raw_fd(read as i32), write: File::from_raw_fd(write as i32) }) }
    }

    /// On Windows Cargo's jobserver is a named semaphore, not used here.
    #[cfg(not(unix))]
    fn from_fds(_auth: &str) -> Option<Jobserver> {
        None
    }

    /// Waits for a token and takes it.
    fn acquire(&self) -> io::Result<u8> {
        let mut token = [0];
        (&self.read).read_exact(&mut token)?;
        Ok(token[0])
    }

    fn release(&self, token: u8) -> io::Result<()> {
        (&self.write).write_all(&[token])
    }
}

/// Compiles each run of sources as one translation unit in `obj_dir`; the
/// objects' names relative to it, in order. Each unit's file is written
/// just before its compiler starts. The first compiler runs in the job slot
/// this script runs in; with a jobserver each compiler is waited for by a
/// thread of its own and each further one holds a token of its own, and
/// without one the compilers run one after another on this thread. After a
/// failure no new compiler starts and the running ones are waited for; the
/// message is that of a lost jobserver or an unwritten unit, else that of
/// the first unit in the list whose compiler failed.
fn compile_units(
    compiler: &Compiler,
    probe: &Probe,
    args: &[String],
    units: &[Vec<String>],
    obj_dir: &Path,
    jobserver: Option<&Jobserver>,
) -> Result<Vec<String>, String> {
    let extension = toolchain::object_extension(probe.family);
    let jobserver = match jobserver {
        Some(jobserver) => jobserver,
        None => {
            let mut objects = Vec::with_capacity(units.len());
            for (k, sources) in units.iter().enumerate() {
                let unit = write_unit(sources, obj_dir, k)?;
                let object = format!("fieldops_unit{k}.{extension}");
                compiler.compile(probe, args, obj_dir, &unit, &object)?;
                objects.push(object);
            }
            return Ok(objects);
        }
    };
    let lost = |e: io::Error| format!("fieldops: lost Cargo's jobserver: {e}");
    // While this script waits for a token, the compiler in its own slot may
    // end: that slot then goes to the jobserver as a token (else, with no
    // other token free, the wait would never end), and comes back below.
    let (starting, lent, failed) = (AtomicBool::new(true), AtomicBool::new(false), AtomicBool::new(false));
    let mut error = None;
    let mut objects = Vec::with_capacity(units.len());
    std::thread::scope(|scope| {
        let mut running = Vec::with_capacity(units.len());
        for (k, sources) in units.iter().enumerate() {
            let token = if k == 0 {
                None
            } else {
                match jobserver.acquire() {
                    Ok(token) => Some(token),
                    Err(e) => {
                        error = Some(lost(e));
                        break;
                    }
                }
            };
            // After a failure, or when its unit cannot be written, no
            // compiler starts and the token goes back.
            let written =
                if failed.load(Ordering::SeqCst) { Err(None) } else { write_unit(sources, obj_dir, k).map_err(Some) };
            let unit = match written {
                Ok(unit) => unit,
                Err(message) => {
                    if let Some(token) = token {
                        let _ = jobserver.release(token);
                    }
                    error = message;
                    break;
                }
            };
            let object = format!("fieldops_unit{k}.{extension}");
            let (starting, lent, failed, object_name) = (&starting, &lent, &failed, object.clone());
            objects.push(object);
            running.push(scope.spawn(move || {
                let result = compiler.compile(probe, args, obj_dir, &unit, &object_name);
                failed.fetch_or(result.is_err(), Ordering::SeqCst);
                let back = match token {
                    Some(token) => token,
                    None if starting.load(Ordering::SeqCst) => {
                        lent.store(true, Ordering::SeqCst);
                        TOKEN
                    }
                    None => return result,
                };
                result.and(jobserver.release(back).map_err(lost))
            }));
        }
        starting.store(false, Ordering::SeqCst);
        for handle in running {
            let result = match handle.join() {
                Ok(result) => result,
                Err(_) => Err("fieldops: build.rs lost a compiler's thread".to_owned()),
            };
            if let (None, Err(message)) = (&error, result) {
                error = Some(message);
            }
        }
    });
    // The slot back, if it was lent, before this script goes on to archive.
    if lent.load(Ordering::SeqCst) {
        if let Err(e) = jobserver.acquire() {
            error = error.or(Some(lost(e)));
        }
    }
    match error {
        Some(message) => Err(message),
        None => Ok(objects),
    }
}

/// A translation unit that includes `sources` by their path under `src/`,
/// the include directory; its name relative to `obj_dir`.
fn write_unit(sources: &[String], obj_dir: &Path, k: usize) -> Result<String, String> {
    let mut text = String::from("// Generated by build.rs: engine sources compiled as one translation unit.\n");
    for source in sources {
        let under_src = source.strip_prefix("src/").unwrap_or(source);
        text.push_str(&format!("#include \"{under_src}\"\n"));
    }
    let name = format!("fieldops_unit{k}.cpp");
    let unit = obj_dir.join(&name);
    if let Err(e) = fs::write(&unit, text) {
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
    let (default, kind) = toolchain::default_archiver(platform, family);
    let (program, leading) = program_and_leading(&ar, default);
    let origin = toolchain::origin(&ar, &program);
    // `ar crs` adds to an existing archive; start from nothing.
    let _ = fs::remove_file(archive);
    let mut command = Command::new(&program);
    let archive_args = toolchain::archive_args(kind, &archive.display().to_string(), objects);
    command.current_dir(obj_dir).args(&leading).args(&archive_args);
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
