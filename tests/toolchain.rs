//! The choices build.rs makes, as pure functions of (platform, compiler,
//! environment): which variable names the compiler, flags and archiver, what
//! the compiler's probe says, and the command lines for every family on
//! Linux, macOS, FreeBSD, Windows with MSVC and Windows with MinGW. The
//! commands themselves run in tests/build_script.rs.

#[path = "../toolchain.rs"]
mod toolchain;

use std::collections::HashMap;

use toolchain::{ArchiverKind, Family, Options, Platform, Probe};

fn platform(triple: &str) -> Platform {
    let (arch, os, env) = match triple {
        "x86_64-unknown-linux-gnu" => ("x86_64", "linux", "gnu"),
        "aarch64-unknown-linux-musl" => ("aarch64", "linux", "musl"),
        "aarch64-apple-darwin" => ("aarch64", "macos", ""),
        "x86_64-unknown-freebsd" => ("x86_64", "freebsd", ""),
        "x86_64-pc-windows-msvc" => ("x86_64", "windows", "msvc"),
        "x86_64-pc-windows-gnu" => ("x86_64", "windows", "gnu"),
        _ => panic!("no such platform in this test: {triple}"),
    };
    Platform {
        triple: triple.to_owned(),
        arch: arch.to_owned(),
        os: os.to_owned(),
        env: env.to_owned(),
        pointer_width: 64,
        endian: "little".to_owned(),
        crt_static: env == "musl",
    }
}

fn probe(family: Family, version: u32, arch: &str, format: &str) -> Probe {
    Probe {
        family,
        version,
        arch: arch.to_owned(),
        pointer_width: 64,
        endian: "little".to_owned(),
        object_format: format.to_owned(),
    }
}

fn options(opt_level: &str, debug: &str) -> Options {
    Options {
        opt_level: opt_level.to_owned(),
        debug: debug.to_owned(),
        no_defaults: false,
        work_dir: "/out".to_owned(),
    }
}

fn words(text: &str) -> Vec<String> {
    text.split_whitespace().map(str::to_owned).collect()
}

#[test]
fn variables_are_read_in_the_order_of_the_cc_crate_for_a_host_build() {
    let host = "x86_64-unknown-linux-gnu";
    // (variables set, base, empty counts, chosen variable, how many names are read)
    type Case<'a> = (&'a [(&'a str, &'a str)], &'a str, bool, Option<&'a str>, usize);
    let cases: &[Case] = &[
        (&[("CXX", "g++"), ("HOST_CXX", "clang++")], "CXX", false, Some("HOST_CXX"), 3),
        (
            &[("CXX", "g++"), ("CXX_x86_64_unknown_linux_gnu", "clang++")],
            "CXX",
            false,
            Some("CXX_x86_64_unknown_linux_gnu"),
            2,
        ),
        (
            &[("CXX_x86_64-unknown-linux-gnu", "a"), ("CXX_x86_64_unknown_linux_gnu", "b")],
            "CXX",
            false,
            Some("CXX_x86_64-unknown-linux-gnu"),
            1,
        ),
        (&[("CXX", "g++")], "CXX", false, Some("CXX"), 4),
        // A cross build's TARGET_CXX is for the target, never for the engine.
        (&[("TARGET_CXX", "aarch64-linux-gnu-g++")], "CXX", false, None, 4),
        // An empty tool falls through to the next variable.
        (&[("HOST_CXX", " "), ("CXX", "g++")], "CXX", false, Some("CXX"), 4),
        // Empty flags are flags: they keep CXXFLAGS meant for the target away.
        (&[("HOST_CXXFLAGS", ""), ("CXXFLAGS", "-march=armv8-a")], "CXXFLAGS", true, Some("HOST_CXXFLAGS"), 3),
        (
            &[("AR_x86_64_unknown_linux_gnu", "llvm-ar"), ("AR", "ar")],
            "AR",
            false,
            Some("AR_x86_64_unknown_linux_gnu"),
            2,
        ),
    ];
    for (set, base, empty_counts, chosen, count) in cases {
        let env: HashMap<String, String> = set.iter().map(|(k, v)| (k.to_string(), v.to_string())).collect();
        let get = |name: &str| env.get(name).cloned();
        let mut read = Vec::new();
        let found = toolchain::lookup(base, host, *empty_counts, &get, &mut read);
        assert_eq!(found.as_ref().map(|s| s.var.as_str()), *chosen, "{set:?}");
        assert_eq!(read, toolchain::var_names(base, host)[..*count].to_vec(), "{set:?}");
    }
}

#[test]
fn default_tools_per_platform() {
    // (triple, probed family, compiler, archiver, archive name)
    let cases = [
        ("x86_64-unknown-linux-gnu", Family::Gnu, "c++", ("ar", ArchiverKind::Ar), "libfieldops_engine.a"),
        ("aarch64-unknown-linux-musl", Family::Clang, "c++", ("ar", ArchiverKind::Ar), "libfieldops_engine.a"),
        ("aarch64-apple-darwin", Family::Clang, "clang++", ("ar", ArchiverKind::AppleAr), "libfieldops_engine.a"),
        ("x86_64-unknown-freebsd", Family::Clang, "clang++", ("ar", ArchiverKind::Ar), "libfieldops_engine.a"),
        ("x86_64-pc-windows-msvc", Family::Msvc, "cl.exe", ("lib.exe", ArchiverKind::Lib), "fieldops_engine.lib"),
        ("x86_64-pc-windows-msvc", Family::ClangCl, "cl.exe", ("llvm-lib", ArchiverKind::Lib), "fieldops_engine.lib"),
        ("x86_64-pc-windows-gnu", Family::Gnu, "c++", ("ar", ArchiverKind::Ar), "libfieldops_engine.a"),
    ];
    for (triple, family, compiler, archiver, archive) in cases {
        let p = platform(triple);
        assert_eq!(toolchain::default_compiler(&p), compiler, "{triple}");
        assert_eq!(toolchain::default_archiver(&p, family), archiver, "{triple} {family:?}");
        assert_eq!(toolchain::archiver_kind(&p, family), archiver.1, "{triple} {family:?} with AR set");
        assert_eq!(toolchain::archive_name(&p, "fieldops_engine"), archive, "{triple}");
    }
    let objects = words("a.o b.o");
    assert_eq!(toolchain::archive_args(ArchiverKind::Ar, "x.a", &objects), words("crsD x.a a.o b.o"));
    assert_eq!(toolchain::archive_args(ArchiverKind::AppleAr, "x.a", &objects), words("crs x.a a.o b.o"));
    assert_eq!(toolchain::archive_args(ArchiverKind::Lib, "x.lib", &objects), words("/NOLOGO /OUT:x.lib a.o b.o"));
}

#[test]
fn command_lines_for_every_family() {
    let user = words("-O3 -fno-PIC -flto=auto --coverage -fsanitize=address");
    // (triple, family, version, opt-level, debug, expected; `USER` stands
    // for the user's flags as passed on)
    let cases = [
        (
            "x86_64-unknown-linux-gnu",
            Family::Gnu,
            12,
            "0",
            "false",
            "-Og -fno-asynchronous-unwind-tables -fno-unwind-tables USER -std=c++17 -fPIC -fno-exceptions -fno-rtti \
             -fno-lto -fno-sanitize=all -Isrc",
        ),
        (
            "x86_64-unknown-linux-gnu",
            Family::Gnu,
            7,
            "z",
            "line-tables-only",
            "-Os -g1 -fno-asynchronous-unwind-tables -fno-unwind-tables USER -std=c++17 -fPIC -fno-exceptions -fno-rtti \
             -fno-lto -fno-sanitize=all -Isrc -fdebug-prefix-map=/out=.",
        ),
        (
            "aarch64-apple-darwin",
            Family::Clang,
            15,
            "3",
            "true",
            "-O1 -g USER -std=c++17 -fPIC -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -Isrc \
             -ffile-compilation-dir=.",
        ),
        (
            "aarch64-apple-darwin",
            Family::Clang,
            13,
            "s",
            "true",
            "-Os -g USER -std=c++17 -fPIC -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -Isrc \
             -fdebug-prefix-map=/out=.",
        ),
        (
            "x86_64-unknown-freebsd",
            Family::Clang,
            16,
            "z",
            "1",
            "-Oz -gline-tables-only -fno-asynchronous-unwind-tables -fno-unwind-tables USER -std=c++17 -fPIC \
             -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -Isrc -ffile-compilation-dir=.",
        ),
        (
            "x86_64-pc-windows-gnu",
            Family::Gnu,
            12,
            "2",
            "2",
            "-O1 -g USER -std=c++17 -fno-exceptions -fno-rtti -fno-lto -fno-sanitize=all -Isrc \
             -fdebug-prefix-map=/out=.",
        ),
        (
            "x86_64-pc-windows-msvc",
            Family::Msvc,
            1939,
            "0",
            "true",
            "/nologo /O1 /Z7 USER /std:c++17 /EHs-c- /GR- /MD /Brepro /Isrc",
        ),
        (
            "x86_64-pc-windows-msvc",
            Family::ClangCl,
            14,
            "3",
            "false",
            "/nologo /O2 USER /std:c++17 /EHs-c- /GR- /MD /Brepro -fno-lto -fno-sanitize=all /Isrc",
        ),
    ];
    for (triple, family, version, opt, debug, expected) in cases {
        let p = platform(triple);
        let pr = probe(family, version, &p.arch, p.object_format());
        let args = toolchain::compile_args(&p, &pr, &options(opt, debug), &[], &user);
        let passed: Vec<String> = user.iter().filter(|f| !toolchain::is_dropped(family, f)).cloned().collect();
        let mut want = Vec::new();
        for word in expected.split_whitespace() {
            if word == "USER" {
                want.extend(passed.iter().cloned());
            } else {
                want.push(word.to_owned());
            }
        }
        assert_eq!(args, want, "{triple} {family:?}");
    }
    // --coverage is left out for the GCC-style drivers only.
    assert!(toolchain::is_dropped(Family::Gnu, "--coverage") && toolchain::is_dropped(Family::Clang, "-coverage"));
    assert!(!toolchain::is_dropped(Family::Msvc, "--coverage") && !toolchain::is_dropped(Family::Gnu, "-fcoverage"));
}

/// The flags `compile_args` adds for `leading` and `user` beyond what it
/// gives without them.
fn added(family: Family, triple: &str, leading: &[String], user: &[String]) -> Vec<String> {
    let p = platform(triple);
    let pr = probe(family, 12, &p.arch, p.object_format());
    let plain = toolchain::compile_args(&p, &pr, &options("0", "false"), &[], &[]);
    let args = toolchain::compile_args(&p, &pr, &options("0", "false"), leading, user);
    args.into_iter().filter(|flag| !plain.contains(flag) && !user.contains(flag)).collect()
}

#[test]
fn what_the_user_turns_on_is_turned_off_and_nothing_else() {
    let (linux, windows) = ("x86_64-unknown-linux-gnu", "x86_64-pc-windows-msvc");
    // (family, triple, words that came with the compiler, the user's flags, what is added)
    let cases = [
        (Family::Gnu, linux, "", "", ""),
        (Family::Gnu, linux, "", "-O2 -g0 -march=native -fno-lto -fno-sanitize=address", ""),
        // Debug info records the working directory, the objects'.
        (Family::Gnu, linux, "", "-ggdb3", "-fdebug-prefix-map=/out=."),
        (Family::Gnu, linux, "", "-flto=auto -ffat-lto-objects", "-fno-lto"),
        (Family::Gnu, linux, "", "-fsanitize=address,undefined", "-fno-sanitize=all"),
        (Family::Gnu, linux, "", "-fprofile-generate=/tmp/prof", "-fno-profile-generate"),
        (Family::Gnu, linux, "", "-fprofile-arcs -ftest-coverage", "-fno-profile-arcs -fno-test-coverage"),
        // Left out whole, so nothing to undo.
        (Family::Gnu, linux, "", "--coverage", ""),
        (Family::Gnu, linux, "", "-fprofile-use -fsanitize-coverage=trace-pc", ""),
        (
            Family::Gnu,
            linux,
            "",
            "@flags.rsp",
            "-fno-lto -fno-sanitize=all -fno-profile-arcs -fno-test-coverage -fno-profile-generate \
             -fdebug-prefix-map=/out=.",
        ),
        (Family::Gnu, linux, "-fsanitize=thread", "", "-fno-sanitize=all"),
        (Family::Gnu, linux, "g++", "-fprofile-instr-generate", ""),
        (Family::Clang, linux, "", "-flto=thin", "-fno-lto"),
        (
            Family::Clang,
            linux,
            "",
            "-fprofile-instr-generate=x.profraw -fcoverage-mapping",
            "-fno-profile-instr-generate -fno-coverage-mapping",
        ),
        (Family::Clang, linux, "", "-fprofile-generate", "-fno-profile-generate"),
        (Family::ClangCl, windows, "", "/clang:-flto /fsanitize=address", "-fno-lto -fno-sanitize=all"),
        (
            Family::ClangCl,
            windows,
            "",
            "-fprofile-instr-generate /O2 /Zi",
            "-fno-profile-instr-generate /clang:-fdebug-prefix-map=/out=.",
        ),
        (Family::ClangCl, windows, "", "/GL", ""),
        (Family::Msvc, windows, "", "/GL", "/GL-"),
        (Family::Msvc, windows, "", "-GL /W4", "/GL-"),
        (Family::Msvc, windows, "", "/O2 /Gy", ""),
    ];
    for (family, triple, leading, user, expected) in cases {
        assert_eq!(
            added(family, triple, &words(leading), &words(user)),
            words(expected),
            "{family:?} {leading} {user}"
        );
    }
}

#[test]
fn no_defaults_and_the_static_c_runtime() {
    let linux = platform("x86_64-unknown-linux-gnu");
    let mut opts = options("3", "true");
    opts.no_defaults = true;
    let args = toolchain::compile_args(&linux, &probe(Family::Gnu, 12, "x86_64", "ELF"), &opts, &[], &words("-DX"));
    assert_eq!(args[..3], words("-DX -std=c++17 -fPIC")[..], "no -O3 or -g");
    let mut msvc = platform("x86_64-pc-windows-msvc");
    msvc.crt_static = true;
    let args = toolchain::compile_args(&msvc, &probe(Family::Msvc, 1939, "x86_64", "COFF"), &opts, &[], &[]);
    assert_eq!(args[..5], words("/nologo /std:c++17 /EHs-c- /GR- /MT")[..]);
    assert_eq!(toolchain::io_args(Family::ClangCl, "u.cpp", "u.obj"), words("/c u.cpp /Fou.obj"));
    assert_eq!(toolchain::io_args(Family::Clang, "u.cpp", "u.o"), words("-c u.cpp -o u.o"));
    assert_eq!(toolchain::object_extension(Family::ClangCl), "obj");
}

#[test]
fn the_probe_reads_each_family_and_finds_the_wrong_machine() {
    // Preprocessor output as each driver prints it (GCC's line markers,
    // cl.exe's #line directives), trimmed to the probe's lines.
    let gcc = "# 1 \"fieldops_probe.cpp\"\n\nfieldops_probe family gnu 12\n# 12 \"fieldops_probe.cpp\"\n\
               fieldops_probe arch x86_64\nfieldops_probe pointer 8\nfieldops_probe endian little\nfieldops_probe format ELF\n";
    let cross = "fieldops_probe family gnu 12\nfieldops_probe arch aarch64\nfieldops_probe pointer 8\n\
                 fieldops_probe endian little\nfieldops_probe format ELF\n";
    let m32 = "fieldops_probe family clang 14\nfieldops_probe arch x86\nfieldops_probe pointer 4\nfieldops_probe format ELF\n";
    let mingw = "fieldops_probe family gnu 12\nfieldops_probe arch x86_64\nfieldops_probe pointer 8\nfieldops_probe format COFF\n";
    let cl = "#line 1 \"fieldops_probe.cpp\"\r\nfieldops_probe family msvc 1939\r\n#line 11\r\nfieldops_probe arch x86_64\r\n\
              fieldops_probe pointer 8\r\nfieldops_probe endian little\r\nfieldops_probe format COFF\r\n";
    let linux = platform("x86_64-unknown-linux-gnu");
    let windows = platform("x86_64-pc-windows-msvc");
    // (output, family, version, platform, mismatch)
    let cases = [
        (gcc, Family::Gnu, 12, &linux, None),
        (cross, Family::Gnu, 12, &linux, Some("aarch64 ELF")),
        (m32, Family::Clang, 14, &linux, Some("x86 ELF")),
        (mingw, Family::Gnu, 12, &linux, Some("x86_64 COFF")),
        (cl, Family::Msvc, 1939, &windows, None),
        (gcc, Family::Gnu, 12, &windows, Some("x86_64 ELF")),
    ];
    for (output, family, version, p, mismatch) in cases {
        let probe = toolchain::parse_probe(output).expect("a family line");
        assert_eq!((probe.family, probe.version), (family, version), "{output}");
        assert_eq!(toolchain::probe_mismatch(p, &probe).as_deref(), mismatch, "{output} on {}", p.triple);
    }
    assert_eq!(toolchain::parse_probe("fieldops_probe arch x86_64\nint x;\n"), None, "no family: not a known compiler");
}

#[test]
fn messages_name_the_variables_to_set() {
    let message = toolchain::missing_compiler_message("x86_64-unknown-linux-gnu", "the default c++", "not found");
    let last: Vec<&str> = message.lines().collect();
    assert!(last[0].contains("C++17 compiler"), "{message}");
    for needle in [
        "apt-get install g++",
        "gcc-c++",
        "Xcode command line tools",
        "Visual Studio Build Tools",
        "CXX=",
        "HOST_CXX or CXX_x86_64_unknown_linux_gnu",
    ] {
        assert!(message.contains(needle), "{needle} in {message}");
    }
    assert!(!message.contains("Developer Command Prompt"), "{message}");
    let msvc = toolchain::missing_compiler_message("x86_64-pc-windows-msvc", "the default cl.exe", "not found");
    assert!(
        msvc.contains("Developer Command Prompt")
            && msvc.ends_with("HOST_CXX or CXX_x86_64_pc_windows_msvc, which only the host build reads)."),
        "{msvc}"
    );
    let setting = Some(toolchain::Setting { var: "CXX".to_owned(), value: "aarch64-linux-gnu-g++ ".to_owned() });
    assert_eq!(toolchain::origin(&setting, "aarch64-linux-gnu-g++"), "CXX=aarch64-linux-gnu-g++");
    assert_eq!(toolchain::origin(&None, "c++"), "the default c++");
}

/// Compiles a small function with `args` in `dir` and lists the object's
/// symbols as `nm` does, or says it is not ELF machine code (LLVM bitcode,
/// GCC's LTO sections). `None` when the compiler or `nm` cannot be run.
fn symbols(compiler: &str, args: &[String], dir: &std::path::Path) -> Option<String> {
    use std::process::Command;
    let _ = std::fs::remove_file(dir.join("f.o"));
    let compiled =
        Command::new(compiler).current_dir(dir).args(args).args(["-c", "f.cpp", "-o", "f.o"]).output().ok()?;
    assert!(compiled.status.success(), "{compiler} {args:?}: {}", String::from_utf8_lossy(&compiled.stderr));
    let object = std::fs::read(dir.join("f.o")).ok()?;
    if !object.starts_with(b"\x7fELF") || object.windows(9).any(|name| name == b".gnu.lto_") {
        return Some("not machine code".to_owned());
    }
    let nm = Command::new("nm").current_dir(dir).arg("f.o").output().ok()?;
    assert!(nm.status.success(), "nm on {compiler} {args:?}'s object");
    Some(String::from_utf8_lossy(&nm.stdout).into_owned())
}

#[test]
fn the_added_flags_undo_what_the_users_turn_on_for_the_real_compilers() {
    let linux = platform("x86_64-unknown-linux-gnu");
    let dir = std::env::temp_dir().join(format!("fieldops-toolchain-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let source = "extern \"C\" int fieldops_sum(const int* p, int n) {\n  int s = 0;\n  for (int i = 0; i < n; i++) s += p[i] * i;\n  return s;\n}\n";
    std::fs::write(dir.join("f.cpp"), source).unwrap();
    std::fs::write(dir.join("flags.rsp"), "-fsanitize=address -flto\n").unwrap();
    // (compiler, family, the user's flags): each changes the object on its
    // own (instruments it, or makes it LTO IR), and compile_args' command
    // with them gives the object of the command without them.
    let cases = [
        ("g++", Family::Gnu, "-flto=auto"),
        ("g++", Family::Gnu, "-fsanitize=address,undefined"),
        ("g++", Family::Gnu, "-fprofile-generate"),
        ("g++", Family::Gnu, "-fprofile-arcs -ftest-coverage"),
        ("g++", Family::Gnu, "@flags.rsp"),
        ("clang++", Family::Clang, "-flto=thin"),
        ("clang++", Family::Clang, "-fsanitize=address"),
        ("clang++", Family::Clang, "-fprofile-instr-generate -fcoverage-mapping"),
        ("clang++", Family::Clang, "-fprofile-generate"),
    ];
    let mut ran = 0;
    for (compiler, family, user) in cases {
        let user = words(user);
        let command = |user: &[String]| {
            toolchain::compile_args(&linux, &probe(family, 12, "x86_64", "ELF"), &options("0", "false"), &[], user)
        };
        let plain = match symbols(compiler, &command(&[]), &dir) {
            Some(plain) => plain,
            None => continue,
        };
        assert!(plain.contains(" T fieldops_sum"), "{compiler}: {plain}");
        assert_ne!(symbols(compiler, &user, &dir).as_ref(), Some(&plain), "{compiler} {user:?} alone");
        assert_eq!(symbols(compiler, &command(&user), &dir).as_ref(), Some(&plain), "{compiler} {user:?}");
        ran += 1;
    }
    let _ = std::fs::remove_dir_all(&dir);
    if ran < cases.len() {
        println!("SKIPPED {} of {} cases: g++, clang++ or nm cannot be run", cases.len() - ran, cases.len());
    }
}

#[test]
fn the_command_and_the_object_are_the_same_in_any_directory() {
    // A unit and its source under two directories of different depths, as
    // build.rs lays them out in the objects' directory of two target
    // directories: the command (what a compiler cache hashes, with what the
    // files hold) and, with debug info, the object are the same.
    let root = std::env::temp_dir().join(format!("fieldops-dirs-{}", std::process::id()));
    let dirs = [root.join("a"), root.join("b/a/longer/path")];
    for dir in &dirs {
        std::fs::create_dir_all(dir.join("src/base")).unwrap();
        std::fs::write(dir.join("src/base/f.h"), "inline int twice(int x) { return 2 * x; }\n").unwrap();
        std::fs::write(dir.join("src/f.cpp"), "#include \"base/f.h\"\nint f(int x) { return twice(x) + 1; }\n")
            .unwrap();
        std::fs::write(dir.join("unit.cpp"), "#include \"f.cpp\"\n").unwrap();
    }
    let linux = platform("x86_64-unknown-linux-gnu");
    // (compiler, family, version)
    for (compiler, family, version) in [("g++", Family::Gnu, 12), ("clang++", Family::Clang, 14)] {
        let mut commands = Vec::new();
        let mut objects = Vec::new();
        for dir in &dirs {
            let mut opts = options("0", "true");
            opts.work_dir = dir.display().to_string();
            let mut args = toolchain::compile_args(&linux, &probe(family, version, "x86_64", "ELF"), &opts, &[], &[]);
            args.extend(toolchain::io_args(family, "unit.cpp", "unit.o"));
            let out = match std::process::Command::new(compiler).current_dir(dir).args(&args).output() {
                Ok(out) => out,
                Err(_) => break,
            };
            assert!(out.status.success(), "{compiler} {args:?}: {}", String::from_utf8_lossy(&out.stderr));
            commands.push(args.into_iter().filter(|arg| !arg.starts_with("-fdebug-prefix-map=")).collect::<Vec<_>>());
            objects.push(std::fs::read(dir.join("unit.o")).unwrap());
        }
        if objects.len() < 2 {
            println!("SKIPPED {compiler}: it cannot be run");
            continue;
        }
        assert_eq!(commands[0], commands[1], "{compiler}: the commands but for GCC's map of the working directory");
        assert!(objects[0] == objects[1], "{compiler}: the objects differ");
        let text = String::from_utf8_lossy(&objects[0]);
        assert!(!text.contains(&*root.display().to_string()), "{compiler}: a path of the build in the object");
    }
    let _ = std::fs::remove_dir_all(&root);
}

#[test]
fn a_tool_variable_that_names_a_file_is_the_program_whole() {
    let setting = |value: &str| Some(toolchain::Setting { var: "CXX".to_owned(), value: value.to_owned() });
    let files = ["/opt/My Tools/bin/g++", "/usr/bin/g++"];
    let is_file = |path: &str| files.contains(&path);
    // (value, program, the words after it)
    let cases = [
        ("/opt/My Tools/bin/g++", "/opt/My Tools/bin/g++", ""),
        (" /opt/My Tools/bin/g++\n", "/opt/My Tools/bin/g++", ""),
        ("ccache /usr/bin/g++", "ccache", "/usr/bin/g++"),
        ("/usr/bin/g++ -m64", "/usr/bin/g++", "-m64"),
        ("sccache c++", "sccache", "c++"),
        ("  ", "c++", ""),
    ];
    for (value, program, leading) in cases {
        let chosen = toolchain::program_and_leading(&setting(value), "c++", &is_file);
        assert_eq!(chosen, (program.to_owned(), words(leading)), "{value:?}");
    }
    assert_eq!(toolchain::program_and_leading(&None, "cl.exe", &is_file), ("cl.exe".to_owned(), Vec::new()));

    // With the file system's answer, as build.rs asks it: a compiler in a
    // folder whose name has a space.
    let dir = std::env::temp_dir().join(format!("fieldops tools {}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let compiler = dir.join("c++");
    std::fs::write(&compiler, "").unwrap();
    let path = compiler.display().to_string();
    let on_disk = |path: &str| std::path::Path::new(path).is_file();
    assert_eq!(toolchain::program_and_leading(&setting(&path), "c++", &on_disk), (path.clone(), Vec::new()));
    let _ = std::fs::remove_dir_all(&dir);
}
