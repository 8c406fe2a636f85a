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
        ("NUM_JOBS", "4".to_owned()),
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

/// The runs of sources between the source list's `# [unit]` lines, up to its
/// `[tools]` line, that name at least one source: one object each.
fn unit_count() -> usize {
    let list = fs::read_to_string(Path::new(REPO).join("engine_sources.txt")).expect("read engine_sources.txt");
    let (mut units, mut sources_in_run) = (0, 0);
    for line in list.lines().map(str::trim).chain(["# [unit]"]) {
        if line == "[tools]" || line == "# [unit]" {
            units += usize::from(sources_in_run > 0);
            sources_in_run = 0;
            if line == "[tools]" {
                break;
            }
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

#[test]
fn the_archive_is_the_same_bytes_for_any_job_count_output_directory_and_crate_directory() {
    if !have("g++", "reproducible") {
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
    for (jobs, dir, crate_dir) in [
        ("1", "a", REPO),
        ("3", "much/longer/output/directory", REPO),
        ("16", "b", REPO),
        ("2", "c", copy_text.as_str()),
    ] {
        let out = root.join(dir);
        let vars = [("CXX", "g++"), ("NUM_JOBS", jobs), ("DEBUG", "true"), ("CARGO_MANIFEST_DIR", crate_dir)];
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
