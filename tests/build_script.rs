//! build.rs itself, compiled with rustc and run as Cargo runs it, with the
//! variables Cargo would set for each host: the engine built by its own
//! command lines with g++ and clang++ for Linux, clang-cl for Windows with
//! MSVC (cl.exe's vocabulary, llvm-lib) and MinGW-w64's g++ for Windows with
//! MinGW; the same archive bytes whatever the job count and the output
//! directory; and the messages for a missing compiler, a compiler or flags
//! for another machine, and flags the compiler rejects.
//!
//! A compiler that is not installed skips its case with a `SKIPPED` line;
//! `FIELDOPS_REQUIRE_CROSS=1` (set by .ci/test) makes that a failure.

mod support;

use std::env;
use std::fs;
use std::io::Write as _;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

const REPO: &str = env!("CARGO_MANIFEST_DIR");
/// The C headers that clang-cl finds in place of the Windows SDK's.
const MSVC_HEADERS: &str = concat!("/imsvc", env!("CARGO_MANIFEST_DIR"), "/tests/msvc_headers");

/// build.rs compiled as Cargo compiles it, into `dir`.
fn build_script(dir: &Path) -> PathBuf {
    let exe = dir.join(format!("build-script-build{}", env::consts::EXE_SUFFIX));
    let output = Command::new(support::rustc_program())
        .args(["--edition=2021", "--crate-type=bin", "--crate-name=build_script_build", "-o"])
        .arg(&exe)
        .arg(Path::new(REPO).join("build.rs"))
        .output()
        .expect("run rustc");
    assert!(output.status.success(), "build.rs does not compile:\n{}", support::stderr_of(&output));
    exe
}

fn installed(program: &str) -> bool {
    let found = Command::new(program).arg("--version").output();
    found.map(|o| o.status.success()).unwrap_or(false)
}

/// False (and a SKIPPED line) when `program` is missing, unless the run requires it.
fn have(program: &str, case: &str) -> bool {
    if installed(program) {
        return true;
    }
    assert!(env::var_os("FIELDOPS_REQUIRE_CROSS").is_none(), "{program} is not installed ({case})");
    let _ = writeln!(std::io::stderr().lock(), "SKIPPED build_script {case}: {program} is not installed");
    false
}

/// Cargo's variables for a build script whose package is built for `triple`.
fn cargo_vars(triple: &str) -> Vec<(&'static str, String)> {
    let (arch, os, target_env) = match triple {
        "x86_64-unknown-linux-gnu" => ("x86_64", "linux", "gnu"),
        "x86_64-pc-windows-msvc" => ("x86_64", "windows", "msvc"),
        "x86_64-pc-windows-gnu" => ("x86_64", "windows", "gnu"),
        _ => panic!("no such host in this test: {triple}"),
    };
    vec![
        ("TARGET", triple.to_owned()),
        ("HOST", triple.to_owned()),
        ("CARGO_CFG_TARGET_ARCH", arch.to_owned()),
        ("CARGO_CFG_TARGET_OS", os.to_owned()),
        ("CARGO_CFG_TARGET_ENV", target_env.to_owned()),
        ("CARGO_CFG_TARGET_POINTER_WIDTH", "64".to_owned()),
        ("CARGO_CFG_TARGET_ENDIAN", "little".to_owned()),
        ("CARGO_CFG_TARGET_FEATURE", "fxsr,sse,sse2".to_owned()),
        ("OPT_LEVEL", "0".to_owned()),
        ("DEBUG", "false".to_owned()),
    ]
}

/// Runs the build script `script` for `triple` with only PATH, Cargo's
/// variables and `vars` in its environment; OUT_DIR is `out`.
fn run(script: &Path, triple: &str, out: &Path, vars: &[(&str, &str)]) -> Output {
    let _ = fs::remove_dir_all(out);
    fs::create_dir_all(out).expect("create OUT_DIR");
    let mut command = Command::new(script);
    command.env_clear().current_dir(REPO).env("CARGO_MANIFEST_DIR", REPO).env("OUT_DIR", out);
    if let Some(path) = env::var_os("PATH") {
        command.env("PATH", path);
    }
    for (name, value) in cargo_vars(triple) {
        command.env(name, value);
    }
    for (name, value) in vars {
        command.env(name, value);
    }
    command.output().expect("run the build script")
}

fn text(output: &Output) -> String {
    format!(
        "status {}\n--- stdout\n{}--- stderr\n{}",
        output.status,
        String::from_utf8_lossy(&output.stdout),
        support::stderr_of(output)
    )
}

/// The members of an `ar` archive (GNU, BSD, or llvm-lib's), by name, with their first bytes.
fn archive_members(archive: &[u8]) -> Vec<(String, Vec<u8>)> {
    assert!(archive.starts_with(b"!<arch>\n"), "not an ar archive");
    let mut members = Vec::new();
    let mut at = 8;
    while at + 60 <= archive.len() {
        let header = &archive[at..at + 60];
        let name = String::from_utf8_lossy(&header[..16]).trim_end().trim_end_matches('/').to_owned();
        let size: usize = String::from_utf8_lossy(&header[48..58]).trim().parse().expect("member size");
        let body = &archive[at + 60..at + 60 + size];
        // Symbol tables ("/", "/SYM64/", "__.SYMDEF") and the long-name table
        // ("//") are not objects; "/18" is a member whose name is in that table.
        if !name.is_empty() && name != "/SYM64" && !name.starts_with("__.SYMDEF") {
            members.push((name, body[..body.len().min(64)].to_vec()));
        }
        at += 60 + size + size % 2;
    }
    members
}

/// The runs of sources between the source list's `# [unit]` lines that name
/// at least one source: one object each.
fn unit_count() -> usize {
    let list = fs::read_to_string(Path::new(REPO).join("engine_sources.txt")).expect("read engine_sources.txt");
    let (mut units, mut sources_in_run) = (0, 0);
    for line in list.lines().map(str::trim).chain(["# [unit]"]) {
        if line == "# [unit]" {
            units += usize::from(sources_in_run > 0);
            sources_in_run = 0;
        } else if !line.is_empty() && !line.starts_with('#') {
            sources_in_run += 1;
        }
    }
    units
}

fn copy_tree(from: &Path, to: &Path) {
    fs::create_dir_all(to).expect("create a directory of the copy");
    for entry in fs::read_dir(from).expect("list the crate's sources") {
        let path = entry.expect("entry").path();
        let target = to.join(path.file_name().expect("a name"));
        if path.is_dir() {
            copy_tree(&path, &target);
        } else {
            fs::copy(&path, &target).expect("copy a source");
        }
    }
}

/// The machine and format of an x86-64 object: ELF's e_machine 62, or
/// COFF's machine 0x8664; `None` for anything else.
fn object_kind(header: &[u8]) -> Option<(&'static str, &'static str)> {
    if header.starts_with(b"\x7fELF") {
        return (header.get(18..20) == Some(&[62, 0][..])).then_some(("x86_64", "ELF"));
    }
    (header.get(0..2) == Some(&[0x64, 0x86][..])).then_some(("x86_64", "COFF"))
}

#[test]
fn the_engine_builds_with_every_compiler_family() {
    let root = support::scratch("build_script_families");
    let script = build_script(&root);
    // (case, triple, compiler, extra variables, archive, object kind)
    type Case<'a> = (&'a str, &'a str, &'a str, &'a [(&'a str, &'a str)], &'a str, (&'a str, &'a str));
    let cases: [Case; 5] = [
        ("g++ for Linux", "x86_64-unknown-linux-gnu", "g++", &[], "libfieldops_engine.a", ("x86_64", "ELF")),
        ("clang++ for Linux", "x86_64-unknown-linux-gnu", "clang++", &[], "libfieldops_engine.a", ("x86_64", "ELF")),
        (
            "clang-cl for Windows/MSVC",
            "x86_64-pc-windows-msvc",
            "clang-cl-14",
            &[("CXXFLAGS", MSVC_HEADERS)],
            "fieldops_engine.lib",
            ("x86_64", "COFF"),
        ),
        (
            "MinGW-w64 g++ for Windows/GNU",
            "x86_64-pc-windows-gnu",
            "x86_64-w64-mingw32-g++",
            &[("AR", "x86_64-w64-mingw32-ar")],
            "libfieldops_engine.a",
            ("x86_64", "COFF"),
        ),
        // A cross build's CXX and CXXFLAGS stay for the target: the host's
        // variables win, an empty HOST_CXXFLAGS included.
        (
            "HOST_CXX and an empty HOST_CXXFLAGS over a cross CXX",
            "x86_64-unknown-linux-gnu",
            "g++",
            &[
                ("CXX", "clang++ --target=aarch64-linux-gnu"),
                ("CXXFLAGS", "-m32"),
                ("HOST_CXX", "g++"),
                ("HOST_CXXFLAGS", ""),
            ],
            "libfieldops_engine.a",
            ("x86_64", "ELF"),
        ),
    ];
    let units = unit_count();
    assert!(units > 1, "engine_sources.txt splits the engine into units");
    let mut failures = Vec::new();
    for (k, (case, triple, compiler, extra, archive, kind)) in cases.iter().enumerate() {
        if !have(compiler, case) {
            continue;
        }
        let out = root.join(format!("case{k}"));
        let mut vars = vec![("CXX", *compiler)];
        vars.extend_from_slice(extra);
        let output = run(&script, triple, &out, &vars);
        if !output.status.success() {
            failures.push(format!("{case}: {}", text(&output)));
            continue;
        }
        let stdout = String::from_utf8_lossy(&output.stdout);
        assert!(stdout.contains("cargo:rustc-link-lib=static=fieldops_engine\n"), "{case}: {stdout}");
        let bytes = fs::read(out.join(archive)).unwrap_or_else(|e| panic!("{case}: {archive}: {e}"));
        let members = archive_members(&bytes);
        assert_eq!(members.len(), units, "{case}: one object per run of the source list in {archive}");
        for (name, header) in members {
            assert_eq!(object_kind(&header), Some(*kind), "{case}: {name}");
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n\n"));
}

#[cfg(unix)]
#[test]
fn the_archive_is_the_same_bytes_for_any_job_count_output_directory_and_crate_directory() {
    if !have("g++", "reproducible") || !have("mkfifo", "reproducible") {
        return;
    }
    let root = support::scratch("build_script_reproducible");
    let script = build_script(&root);
    // The crate's files also in a directory whose name has a quote and spaces.
    let copy = root.join("a \"quoted\" crate dir");
    fs::create_dir_all(&copy).expect("create the copy");
    fs::copy(Path::new(REPO).join("engine_sources.txt"), copy.join("engine_sources.txt")).expect("copy the list");
    copy_tree(&Path::new(REPO).join("src"), &copy.join("src"));
    let copy_text = copy.display().to_string();
    let mut archives = Vec::new();
    // Debug info on, so that the directories would show if they were recorded.
    // Cargo's jobserver with no token (-j1), two, more than the units, one.
    for (k, (tokens, dir, crate_dir)) in
        [(0, "a", REPO), (2, "much/longer/output/directory", REPO), (15, "b", REPO), (1, "c", copy_text.as_str())]
            .into_iter()
            .enumerate()
    {
        let out = root.join(dir);
        let (_fifo, makeflags) = jobserver_fifo(&root.join(format!("jobserver{k}")), tokens);
        let vars = [
            ("CXX", "g++"),
            ("CARGO_MAKEFLAGS", makeflags.as_str()),
            ("DEBUG", "true"),
            ("CARGO_MANIFEST_DIR", crate_dir),
        ];
        let output = run(&script, "x86_64-unknown-linux-gnu", &out, &vars);
        assert!(output.status.success(), "{}", text(&output));
        let archive = fs::read(out.join("libfieldops_engine.a")).expect("the archive");
        for recorded in [out.display().to_string().as_str(), crate_dir] {
            assert!(
                !archive.windows(recorded.len()).any(|w| w == recorded.as_bytes()),
                "{recorded} is recorded in the archive"
            );
        }
        archives.push(archive);
    }
    assert!(archives.iter().all(|a| *a == archives[0]), "the archives differ");
}

#[test]
fn failures_end_in_a_message_that_names_the_fix() {
    let root = support::scratch("build_script_failures");
    let script = build_script(&root);
    let linux = "x86_64-unknown-linux-gnu";
    // (case, compiler needed, variables, what the message's last lines say)
    type Case<'a> = (&'a str, &'a str, &'a [(&'a str, &'a str)], &'a [&'a str]);
    let cases: [Case; 7] = [
        (
            "no compiler",
            "",
            &[("CXX", "/nonexistent/bin/c++")],
            &["Install one", "apt-get install g++", "gcc-c++", "xcode-select", "Visual Studio Build Tools", "HOST_CXX"],
        ),
        (
            "a cross compiler in CXX",
            "clang++",
            &[("CXX", "clang++ --target=aarch64-linux-gnu")],
            &[
                "built for the host x86_64-unknown-linux-gnu",
                "CXX=clang++ --target=aarch64-linux-gnu produces aarch64 ELF objects",
                "set HOST_CXX or CXX_x86_64_unknown_linux_gnu",
            ],
        ),
        (
            "a Windows compiler in CXX",
            "x86_64-w64-mingw32-g++",
            &[("CXX", "x86_64-w64-mingw32-g++")],
            &["produces x86_64 COFF objects", "set HOST_CXX or CXX_x86_64_unknown_linux_gnu"],
        ),
        (
            "flags for another machine",
            "g++",
            &[("CXX", "g++"), ("CXXFLAGS", "-m32")],
            &[
                "g++ with CXXFLAGS=-m32 produces x86 ELF objects",
                "set HOST_CXXFLAGS or CXXFLAGS_x86_64_unknown_linux_gnu",
            ],
        ),
        (
            "flags the compiler rejects",
            "g++",
            &[("CXX", "g++"), ("CXXFLAGS", "-march=armv8-a")],
            &["rejects the flags CXXFLAGS=-march=armv8-a", "set HOST_CXXFLAGS or CXXFLAGS_x86_64_unknown_linux_gnu"],
        ),
        (
            "not a compiler",
            "",
            &[("CXX", "true")],
            &["CXX=true is not a C++ compiler", "none of GCC, Clang, MSVC cl and clang-cl"],
        ),
        (
            "a cross target's sysroot",
            "g++",
            &[("CXX", "g++"), ("CXXFLAGS", "--sysroot=/nonexistent/aarch64-sysroot")],
            &[
                "g++ failed on fieldops_unit0.cpp",
                "flags CXXFLAGS=--sysroot=",
                "set HOST_CXXFLAGS or CXXFLAGS_x86_64_unknown_linux_gnu",
            ],
        ),
    ];
    for (k, (case, needs, vars, needles)) in cases.iter().enumerate() {
        if !needs.is_empty() && !have(needs, case) {
            continue;
        }
        let output = run(&script, linux, &root.join(format!("case{k}")), vars);
        let all = text(&output);
        assert_eq!(output.status.code(), Some(1), "{case}: {all}");
        // Nothing for Cargo on stdout: the message is what the user reads.
        assert!(output.stdout.is_empty(), "{case}: {all}");
        let stderr = support::stderr_of(&output);
        let tail: String = stderr.lines().rev().take(8).collect::<Vec<_>>().join("\n");
        for needle in *needles {
            assert!(tail.contains(needle), "{case}: `{needle}` in the last lines of\n{all}");
        }
    }
}

#[test]
fn flags_that_would_make_the_proc_macro_unloadable_are_neutralised() {
    if !have("g++", "neutralised flags") || !have("nm", "neutralised flags") {
        return;
    }
    let root = support::scratch("build_script_neutralised");
    let script = build_script(&root);
    let flags = "-flto=auto -fsanitize=address,undefined --coverage -fprofile-generate -fno-PIC";
    let out = root.join("out");
    let output = run(&script, "x86_64-unknown-linux-gnu", &out, &[("CXX", "g++"), ("CXXFLAGS", flags)]);
    assert!(output.status.success(), "{}", text(&output));
    assert!(
        String::from_utf8_lossy(&output.stdout).contains("cargo:warning=fieldops' engine is built without --coverage")
    );
    let nm = Command::new("nm").arg("--undefined-only").arg(out.join("libfieldops_engine.a")).output().expect("run nm");
    let undefined = String::from_utf8_lossy(&nm.stdout);
    for prefix in ["__asan", "__ubsan", "__gcov", "__llvm_profile", "__gnu_lto"] {
        assert!(!undefined.contains(prefix), "{prefix}… undefined in the archive:\n{undefined}");
    }
    let defined =
        Command::new("nm").arg("--defined-only").arg(out.join("libfieldops_engine.a")).output().expect("run nm");
    assert!(String::from_utf8_lossy(&defined.stdout).contains(" T fieldops_"), "machine code, not LTO IR");
}

/// A compiler for `run`: g++ behind a shell script that, for each compile
/// (`-c`), leaves a file in `running` while it runs and appends to `seen`
/// how many files it found there on starting, so that `seen`'s largest
/// number is the most compilers that ran at once. Each compile lasts a
/// little longer than g++'s, so that compilers that may overlap do.
#[cfg(unix)]
fn counting_compiler(dir: &Path, failing: &str) -> (PathBuf, PathBuf) {
    let running = dir.join("running");
    let seen = dir.join("seen");
    fs::create_dir_all(&running).expect("create the running directory");
    let script = dir.join("counting-g++");
    let text = format!(
        "#!/bin/sh\n\
         case \" $* \" in *\" -c \"*) ;; *) exec g++ \"$@\" ;; esac\n\
         touch '{running}/'$$\n\
         ls '{running}' | wc -l >> '{seen}'\n\
         sleep 0.3\n\
         g++ \"$@\"; status=$?\n\
         {fail}\
         rm '{running}/'$$\n\
         exit $status\n",
        running = running.display(),
        seen = seen.display(),
        fail = if failing.is_empty() {
            String::new()
        } else {
            format!("case \" $* \" in *\" {failing} \"*) status=1 ;; esac\n")
        }
    );
    executable(&script, &text);
    (script, seen)
}

/// Writes the shell script `text` to `path`, executable.
#[cfg(unix)]
fn executable(path: &Path, text: &str) {
    use std::os::unix::fs::PermissionsExt as _;
    fs::write(path, text).expect("write a shell script");
    fs::set_permissions(path, fs::Permissions::from_mode(0o755)).expect("make it executable");
}

/// A jobserver at `path`, a fifo holding `tokens` tokens, open for reading
/// and writing (so that opening it never waits), and the CARGO_MAKEFLAGS
/// that names it.
#[cfg(unix)]
fn jobserver_fifo(path: &Path, tokens: usize) -> (fs::File, String) {
    let made = Command::new("mkfifo").arg(path).status().expect("run mkfifo");
    assert!(made.success(), "mkfifo {}", path.display());
    let mut file = fs::OpenOptions::new().read(true).write(true).open(path).expect("open the fifo");
    file.write_all(&vec![b'+'; tokens]).expect("fill the fifo");
    (file, format!("-j --jobserver-auth=fifo:{}", path.display()))
}

/// What the script is given for a jobserver.
#[cfg(unix)]
enum Given<'a> {
    /// This CARGO_MAKEFLAGS (none when empty), naming no usable jobserver.
    Flags(&'a str),
    /// A fifo holding this many tokens, named by its path.
    Fifo(usize),
    /// A pipe holding this many tokens, as two inherited descriptors
    /// (the form Cargo hands its build scripts).
    Descriptors(usize),
}

/// The jobserver `given` set up in `dir` for the build script `script`: what
/// to run (the script, or a shell that opens the descriptors and runs it),
/// CARGO_MAKEFLAGS, and the fifo with its token count.
#[cfg(unix)]
fn given_jobserver(dir: &Path, script: &Path, given: &Given) -> (PathBuf, String, Option<(fs::File, usize)>) {
    match *given {
        Given::Flags(flags) => (script.to_owned(), flags.to_owned(), None),
        Given::Fifo(tokens) => {
            let (file, makeflags) = jobserver_fifo(&dir.join("jobserver"), tokens);
            (script.to_owned(), makeflags, Some((file, tokens)))
        }
        Given::Descriptors(tokens) => {
            // The script runs with the fifo open as descriptors 5 (read)
            // and 6 (write), which is what it sees of a pipe.
            let path = dir.join("jobserver");
            let (file, _) = jobserver_fifo(&path, tokens);
            let runs = dir.join("with-descriptors");
            let text = format!(
                "#!/bin/sh\nexec 5<'{fifo}' 6>'{fifo}'\nexec '{script}'\n",
                fifo = path.display(),
                script = script.display()
            );
            executable(&runs, &text);
            (runs, "-j --jobserver-fds=5,6 --jobserver-auth=5,6".to_owned(), Some((file, tokens)))
        }
    }
}

/// What the jobserver's fifo holds once the build is over: every token is
/// back when it holds as many as it was given.
#[cfg(unix)]
fn tokens_left(mut fifo: fs::File) -> Vec<u8> {
    // Behind the tokens, the end mark comes next.
    use std::io::Read as _;
    fifo.write_all(b"E").expect("write the end mark");
    let mut back = Vec::new();
    let mut byte = [0];
    loop {
        fifo.read_exact(&mut byte).expect("read the fifo");
        if byte[0] == b'E' {
            return back;
        }
        back.push(byte[0]);
    }
}

/// The build script's output, the counts, and the fifo's tokens before and after.
#[cfg(unix)]
type JobserverRun = (Output, Vec<usize>, Option<(usize, Vec<u8>)>);

/// Runs the build script `script` in `dir` with a counting compiler (that
/// fails on the unit `failing`, unless empty) and the jobserver `given`: its
/// output, how many compilers ran as each compile started, and with a fifo
/// the tokens it was given and the ones it held after the build.
#[cfg(unix)]
fn run_on_jobserver(dir: &Path, script: &Path, given: &Given, failing: &str) -> JobserverRun {
    fs::create_dir_all(dir).expect("create the case's directory");
    let (compiler, seen) = counting_compiler(dir, failing);
    let compiler = compiler.display().to_string();
    let (runs, makeflags, fifo) = given_jobserver(dir, script, given);
    let mut vars = vec![("CXX", compiler.as_str())];
    if !makeflags.is_empty() {
        vars.push(("CARGO_MAKEFLAGS", makeflags.as_str()));
    }
    let output = run(&runs, "x86_64-unknown-linux-gnu", &dir.join("out"), &vars);
    let seen = fs::read_to_string(&seen).expect("the counts");
    let counts = seen.split_whitespace().map(|n| n.parse().expect("a count")).collect();
    (output, counts, fifo.map(|(file, tokens)| (tokens, tokens_left(file))))
}

#[cfg(unix)]
#[test]
fn compilers_run_on_tokens_from_cargos_jobserver() {
    if !have("g++", "jobserver") || !have("mkfifo", "jobserver") {
        return;
    }
    let root = support::scratch("build_script_jobserver");
    let script = build_script(&root);
    let units = unit_count();
    // (case, the jobserver, the fewest and the most compilers at once: with
    // a free token the next compiler starts while the first one, which
    // takes 0.3 s, runs)
    let cases = [
        ("no jobserver", Given::Flags(""), 1, 1),
        ("descriptors that are not open", Given::Flags("-j --jobserver-fds=97,98 --jobserver-auth=97,98"), 1, 1),
        ("a descriptor that is not a pipe (stdin)", Given::Flags("-j --jobserver-auth=0,97"), 1, 1),
        // -j1: the script's own slot only, which it lends to its compilers.
        ("a fifo with no token (-j1)", Given::Fifo(0), 1, 1),
        ("a fifo with one token (-j2)", Given::Fifo(1), 2, 2),
        ("a fifo with more tokens than units", Given::Fifo(8), 2, units),
        ("descriptors with no token (-j1)", Given::Descriptors(0), 1, 1),
        ("descriptors with one token (-j2)", Given::Descriptors(1), 2, 2),
        ("descriptors with more tokens than units", Given::Descriptors(8), 2, units),
    ];
    for (k, (case, jobserver, least, most)) in cases.iter().enumerate() {
        let (output, counts, fifo) = run_on_jobserver(&root.join(format!("case{k}")), &script, jobserver, "");
        assert!(output.status.success(), "{case}: {}", text(&output));
        assert_eq!(counts.len(), units, "{case}: one compile per unit");
        let at_once = counts.iter().max().copied().unwrap_or(0);
        assert!(at_once <= *most, "{case}: {at_once} compilers at once, at most {most} allowed");
        assert!(at_once >= *least, "{case}: {at_once} compilers at once, {least} expected");
        if let Some((tokens, left)) = fifo {
            assert_eq!(left.len(), tokens, "{case}: the fifo held {left:?} after the build");
        }
    }
}

#[cfg(unix)]
#[test]
fn a_failed_compile_starts_no_other_and_gives_every_token_back() {
    if !have("g++", "jobserver failure") || !have("mkfifo", "jobserver failure") {
        return;
    }
    let root = support::scratch("build_script_jobserver_failure");
    let script = build_script(&root);
    let units = unit_count();
    assert!(units > 2, "engine_sources.txt has a unit after the second");
    // (case, the jobserver, how many compiles start: at -j1 the second
    // unit's failure is known before a third could start; with a token for
    // each unit they all start at once)
    let cases = [
        ("no jobserver", Given::Flags(""), 2),
        ("a fifo with no token (-j1)", Given::Fifo(0), 2),
        ("descriptors with no token (-j1)", Given::Descriptors(0), 2),
        ("descriptors with more tokens than units", Given::Descriptors(8), units),
    ];
    for (k, (case, jobserver, started)) in cases.iter().enumerate() {
        let dir = root.join(format!("case{k}"));
        let (output, counts, fifo) = run_on_jobserver(&dir, &script, jobserver, "fieldops_unit1.cpp");
        assert_eq!(output.status.code(), Some(1), "{case}: {}", text(&output));
        let stderr = support::stderr_of(&output);
        assert!(stderr.contains("failed on fieldops_unit1.cpp"), "{case}: {}", text(&output));
        assert_eq!(counts.len(), *started, "{case}: compiles started");
        if let Some((tokens, left)) = fifo {
            assert_eq!(left.len(), tokens, "{case}: the fifo held {left:?} after the build");
        }
    }
}

/// The sources of the source list.
fn engine_sources() -> Vec<String> {
    let list = fs::read_to_string(Path::new(REPO).join("engine_sources.txt")).expect("read engine_sources.txt");
    list.lines().map(str::trim).filter(|line| !line.is_empty() && !line.starts_with('#')).map(str::to_owned).collect()
}

#[test]
fn the_script_declares_the_files_the_compiler_reads_and_no_others() {
    if !have("g++", "declared files") {
        return;
    }
    let root = support::scratch("build_script_declared");
    let script = build_script(&root);
    let output = run(&script, "x86_64-unknown-linux-gnu", &root.join("out"), &[("CXX", "g++")]);
    assert!(output.status.success(), "{}", text(&output));
    let canonical = |path: &Path| fs::canonicalize(path).unwrap_or_else(|e| panic!("{}: {e}", path.display()));
    let stdout = String::from_utf8_lossy(&output.stdout);
    let mut declared: Vec<PathBuf> = stdout
        .lines()
        .filter_map(|line| line.strip_prefix("cargo:rerun-if-changed="))
        .map(|p| canonical(Path::new(p)))
        .collect();
    // The oracle: what g++ itself reports reading for each source.
    let mut read = vec![canonical(&Path::new(REPO).join("engine_sources.txt"))];
    for source in engine_sources() {
        let deps = Command::new("g++")
            .current_dir(REPO)
            .args(["-std=c++17", "-Isrc", "-MM", &source])
            .output()
            .expect("run g++ -MM");
        assert!(deps.status.success(), "g++ -MM {source}: {}", support::stderr_of(&deps));
        for word in String::from_utf8_lossy(&deps.stdout).split_whitespace() {
            if !word.ends_with(':') && word != "\\" {
                read.push(canonical(&Path::new(REPO).join(word)));
            }
        }
    }
    for list in [&mut declared, &mut read] {
        list.sort();
        list.dedup();
    }
    let missing: Vec<_> = read.iter().filter(|p| !declared.contains(p)).collect();
    let extra: Vec<_> = declared.iter().filter(|p| !read.contains(p)).collect();
    assert!(missing.is_empty() && extra.is_empty(), "undeclared: {missing:?}\ndeclared but never read: {extra:?}");
    let vars: Vec<&str> = stdout.lines().filter_map(|line| line.strip_prefix("cargo:rerun-if-env-changed=")).collect();
    for var in ["CXX", "HOST_CXX", "CXXFLAGS", "AR", "CRATE_CC_NO_DEFAULTS"] {
        assert!(vars.contains(&var), "{var} among {vars:?}");
    }
}
