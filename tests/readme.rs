//! The README's commands and paths are real: every repository path it names
//! exists, every link points at a file or a heading, and every command it
//! gives runs as written: the preview on the file it names, the scripts
//! through bash's parser, the examples by name, Cargo's subcommands with
//! their flags through Cargo's own argument check.
//!
//! A command of a shape this file does not know fails the test: teach it
//! how to check the new one.

use std::env;
use std::path::Path;
use std::process::Command;

const REPO: &str = env!("CARGO_MANIFEST_DIR");

/// Paths the README names that are the reader's, not this repository's.
const READER_PATHS: &[&str] = &["src/main.rs"];

/// The derives' names, from the engine's table (`FIELDOPS_DERIVE(Name, family)` lines).
fn derive_names() -> Vec<String> {
    let table = std::fs::read_to_string(Path::new(REPO).join("src/engine/derives.def")).expect("read derives.def");
    let mut names = Vec::new();
    for line in table.lines() {
        if let Some(rest) = line.strip_prefix("FIELDOPS_DERIVE(") {
            names.push(rest.split(',').next().unwrap_or("").to_owned());
        }
    }
    assert_eq!(names.len(), 10, "derives.def lists the ten derives");
    names
}

struct Readme {
    /// The lines of fenced `sh` blocks, comments removed.
    shell: Vec<String>,
    /// Inline code spans outside fenced blocks.
    spans: Vec<String>,
    /// The words of the prose outside fenced blocks and code spans.
    words: Vec<String>,
    /// Link targets, `[text](TARGET)`.
    links: Vec<String>,
    /// The anchors of the headings, as GitHub makes them.
    anchors: Vec<String>,
}

fn read_readme() -> Readme {
    let text = std::fs::read_to_string(Path::new(REPO).join("README.md")).expect("read README.md");
    parse(&text)
}

fn parse(text: &str) -> Readme {
    let mut readme =
        Readme { shell: Vec::new(), spans: Vec::new(), words: Vec::new(), links: Vec::new(), anchors: Vec::new() };
    let mut fence: Option<String> = None;
    for line in text.lines() {
        if let Some(rest) = line.strip_prefix("```") {
            fence = match fence {
                Some(_) => None,
                None => Some(rest.trim().to_owned()),
            };
            continue;
        }
        match fence.as_deref() {
            Some("sh") => {
                let command = line.split(" #").next().unwrap_or("").trim();
                if !command.is_empty() && !command.starts_with('#') {
                    readme.shell.push(command.to_owned());
                }
            }
            Some(_) => {}
            None => prose(line, &mut readme),
        }
    }
    readme
}

/// Splits a line of prose into code spans (a run of backticks opens one, the
/// same run closes it), links and plain words; headings give anchors.
fn prose(line: &str, readme: &mut Readme) {
    if line.starts_with('#') {
        let title = line.trim_start_matches('#').trim();
        readme.anchors.push(anchor(title));
    }
    let mut plain = String::new();
    let mut rest = line;
    while let Some(open) = rest.find('`') {
        plain.push_str(&rest[..open]);
        let ticks = rest[open..].len() - rest[open..].trim_start_matches('`').len();
        let after = &rest[open + ticks..];
        let fence = &rest[open..open + ticks];
        match after.find(fence) {
            Some(close) => {
                readme.spans.push(after[..close].trim().to_owned());
                plain.push(' ');
                rest = &after[close + ticks..];
            }
            None => {
                rest = after;
            }
        }
    }
    plain.push_str(rest);
    let mut links = plain.as_str();
    while let Some(at) = links.find("](") {
        let target = &links[at + 2..];
        let end = target.find(')').unwrap_or(target.len());
        readme.links.push(target[..end].to_owned());
        links = &target[end..];
    }
    for word in plain.split_whitespace() {
        readme.words.push(word.to_owned());
    }
}

/// GitHub's anchor for a heading: lower case, spaces as hyphens, other
/// punctuation dropped.
fn anchor(title: &str) -> String {
    let mut out = String::new();
    for c in title.chars() {
        if c.is_alphanumeric() || c == '-' || c == '_' {
            out.extend(c.to_lowercase());
        } else if c == ' ' {
            out.push('-');
        }
    }
    out
}

/// A word or span that names a file or directory of the repository: no
/// spaces or code punctuation, and a directory separator or a file
/// extension the repository uses.
fn as_repository_path(text: &str) -> Option<&str> {
    let text = text.trim_start_matches(['(', '"', '\'']);
    let text = text.trim_end_matches([',', '.', ';', ':', ')', '"', '\'']);
    let code = |c: char| c.is_whitespace() || "=:<>{}()[]|&#!*?$\"'…".contains(c);
    if !text.contains(char::is_alphanumeric)
        || text.contains(code)
        || text.starts_with(['-', '/'])
        || text.contains("://")
    {
        return None;
    }
    let extensions = [".md", ".rs", ".toml", ".txt", ".sh", ".py", ".cpp", ".h", ".cmake"];
    if text.contains('/') || extensions.iter().any(|e| text.ends_with(e)) {
        Some(text)
    } else {
        None
    }
}

/// Build output, made by the commands the README gives.
fn is_build_output(path: &str) -> bool {
    path == "target" || path.starts_with("target/") || path.starts_with("tools/target")
}

#[test]
fn every_path_the_readme_names_exists() {
    let readme = read_readme();
    let mut missing = Vec::new();
    let mut checked = 0;
    for text in readme.spans.iter().chain(&readme.words) {
        let path = match as_repository_path(text) {
            Some(path) => path,
            None => continue,
        };
        if is_build_output(path) || READER_PATHS.contains(&path) {
            continue;
        }
        checked += 1;
        if !Path::new(REPO).join(path).exists() {
            missing.push(path.to_owned());
        }
    }
    assert!(missing.is_empty(), "README.md names paths that do not exist: {missing:?}");
    assert!(checked > 10, "found only {checked} paths in README.md: is the parser still reading it?");
}

#[test]
fn every_link_of_the_readme_leads_somewhere() {
    let readme = read_readme();
    assert!(!readme.links.is_empty());
    for link in &readme.links {
        if let Some(name) = link.strip_prefix('#') {
            assert!(readme.anchors.iter().any(|a| a == name), "README.md links to #{name}, which no heading makes");
        } else {
            assert!(Path::new(REPO).join(link).exists(), "README.md links to {link}, which does not exist");
        }
    }
}

#[test]
fn every_command_of_the_readme_runs_as_written() {
    let readme = read_readme();
    let inline =
        readme.spans.iter().filter(|s| s.starts_with("cargo ") || s.starts_with("bash ") || s.starts_with("rm "));
    let commands: Vec<&String> = readme.shell.iter().chain(inline).collect();
    assert!(commands.iter().any(|c| c.contains("tools/Cargo.toml")), "the README shows no preview command");
    for command in commands {
        let words: Vec<&str> = command.split_whitespace().collect();
        match words.as_slice() {
            ["bash", script, ..] => check_script(script),
            ["cargo", "run", "--example", name] => {
                let source = Path::new(REPO).join("examples").join(format!("{name}.rs"));
                assert!(source.is_file(), "`{command}`: there is no {}", source.display());
            }
            ["cargo", "run", "--manifest-path", "tools/Cargo.toml", "--", files @ ..] => check_preview(command, files),
            ["cargo", subcommand, ..] => check_cargo_arguments(command, subcommand, &words[2..]),
            ["rm", "-rf", "target"] => {}
            _ => panic!("README.md gives `{command}`, a command tests/readme.rs does not know how to check"),
        }
    }
}

/// The script exists and bash parses it.
fn check_script(script: &str) {
    let path = Path::new(REPO).join(script);
    assert!(path.is_file(), "`bash {script}`: no such script");
    let status = Command::new("bash").arg("-n").arg(&path).status().expect("run bash");
    assert!(status.success(), "`bash -n {script}` fails");
}

/// Cargo takes the subcommand and its flags: with `--help` before any `--`,
/// it checks them and prints the help instead of running anything.
fn check_cargo_arguments(command: &str, subcommand: &str, args: &[&str]) {
    let own: Vec<&str> = args.iter().copied().take_while(|&a| a != "--").collect();
    let output = Command::new(env::var("CARGO").unwrap_or_else(|_| "cargo".to_owned()))
        .current_dir(REPO)
        .arg(subcommand)
        .args(&own)
        .arg("--help")
        .output()
        .expect("run cargo");
    let stderr = String::from_utf8_lossy(&output.stderr);
    if stderr.contains("no such command")
        || stderr.contains("no such subcommand")
        || stderr.contains("is not installed")
    {
        println!("SKIPPED `{command}`: this toolchain has no `cargo {subcommand}`");
        return;
    }
    assert!(output.status.success(), "`{command}`: cargo refuses its arguments:\n{stderr}");
}

/// The preview runs as written and prints an impl of every fieldops derive
/// the file's derive attributes name, on the types it names.
fn check_preview(command: &str, files: &[&str]) {
    assert!(!files.is_empty(), "`{command}` names no file");
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).join("readme-preview");
    let output = Command::new(env::var("CARGO").unwrap_or_else(|_| "cargo".to_owned()))
        .current_dir(REPO)
        .args(["run", "--quiet", "--manifest-path", "tools/Cargo.toml", "--"])
        .args(files)
        .env("CARGO_TARGET_DIR", &target)
        .output()
        .expect("run cargo");
    let stdout = String::from_utf8_lossy(&output.stdout);
    assert!(output.status.success(), "`{command}` failed:\n{}", String::from_utf8_lossy(&output.stderr));
    for file in files {
        let source = std::fs::read_to_string(Path::new(REPO).join(file)).expect("read the previewed file");
        let expected = derived_impls(&source);
        assert!(!expected.is_empty(), "{file} derives nothing the preview would show");
        for (derive, ty) in expected {
            let header = format!("::core::ops::{derive} for {ty}");
            assert!(stdout.contains(&header), "`{command}` shows no `{header}`:\n{stdout}");
        }
    }
}

/// (derive, type) for every fieldops derive in the `#[derive(…)]` lines of
/// `source`, the type being the next `struct`, `enum` or `union` item.
fn derived_impls(source: &str) -> Vec<(String, String)> {
    let derives = derive_names();
    let mut out = Vec::new();
    let mut pending: Vec<String> = Vec::new();
    for line in source.lines() {
        let line = line.trim();
        if let Some(list) = line.strip_prefix("#[derive(") {
            for name in list.trim_end_matches(")]").split(',') {
                let name = name.trim().trim_start_matches("::").trim_start_matches("fieldops::");
                if derives.iter().any(|d| d == name) {
                    pending.push(name.to_owned());
                }
            }
            continue;
        }
        let mut words = line.split(|c: char| c.is_whitespace() || c == '<' || c == '{' || c == '(' || c == ';');
        let item = words.find(|w| matches!(*w, "struct" | "enum" | "union"));
        if let Some(name) = item.and_then(|_| words.next()) {
            for derive in pending.drain(..) {
                out.push((derive, name.to_owned()));
            }
        }
    }
    out
}

#[test]
fn the_parser_reads_markdown_as_the_checks_expect() {
    let readme = parse(
        "# Limits and recipes\n\
         See [the map](ARCHITECTURE.md), `tools/Cargo.toml` and ``a `b` c``.\n\
         ```sh\n\
         bash .ci/test   # before a commit\n\
         ```\n\
         ```rust\n\
         let x = a / b;\n\
         ```\n",
    );
    assert_eq!(readme.anchors, ["limits-and-recipes"]);
    assert_eq!(readme.links, ["ARCHITECTURE.md"]);
    assert_eq!(readme.spans, ["tools/Cargo.toml", "a `b` c"]);
    assert_eq!(readme.shell, ["bash .ci/test"]);
    assert!(!readme.words.iter().any(|w| w == "/"), "a Rust block's text is no prose");
    let cases = [
        ("tools/Cargo.toml", Some("tools/Cargo.toml")),
        ("(fuzz/README.md).", Some("fuzz/README.md")),
        ("build.rs", Some("build.rs")),
        ("(.ci/setup):", Some(".ci/setup")),
        ("/GL-", None),
        ("CXXFLAGS=-m32", None),
        ("core::ops::Add", None),
        ("wall / CPU", None),
        ("x86_64-unknown-linux-gnu", None),
    ];
    for (text, path) in cases {
        assert_eq!(as_repository_path(text), path, "{text}");
    }
    let source = "use fieldops::Add;\n#[derive(Add, Debug, fieldops::SubAssign)]\npub struct P<T> { x: T }\n\
                  #[derive(Clone)]\nenum Plain { A }\n#[derive(::fieldops::BitOr)]\nenum E { A(u8) }\n";
    let expected: Vec<(String, String)> = [("Add", "P"), ("SubAssign", "P"), ("BitOr", "E")]
        .iter()
        .map(|(d, t)| (d.to_string(), t.to_string()))
        .collect();
    assert_eq!(derived_impls(source), expected);
}
