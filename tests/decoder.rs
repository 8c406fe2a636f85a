//! The bridge's own encoder and decoder (src/bridge/encode.rs, decode.rs)
//! run where they run for real, inside rustc's proc-macro server.
//!
//! The test builds a small proc-macro crate that compiles the crate's own
//! `wire.rs`, `encode.rs` and `decode.rs` (with the engine's buffer replaced
//! by bytes the test gives) behind two macros:
//!
//! - `decode!(b0 b1 …)`: its integers are the wire bytes of an answer, their
//!   spans the span table. Crates that use it are built by the real rustc:
//!   literals come back as the very token their text names, and every answer
//!   the decoder cannot build stops the macro with a fieldops internal error
//!   instead of becoming other tokens, on answers the engine would never give.
//! - `golden!(NAME ITEM)`: encodes the item as a derive call does, checks the
//!   bytes against tests/golden/NAME.in, and gives the item followed by the
//!   tokens decoded from the engine's answer tests/golden/NAME.out (which
//!   `bridge::ffi`'s unit tests and tests/cpp/golden_test.cpp check against
//!   the engine itself).

mod support;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

const CALL_SITE: u32 = u32::MAX;

/// Answer records (src/tokens/wire.h), written out by hand.
#[derive(Default)]
struct Wire(Vec<u8>);

impl Wire {
    fn text(&mut self, text: &str) -> &mut Wire {
        self.0.extend_from_slice(&(text.len() as u32).to_le_bytes());
        self.0.extend_from_slice(text.as_bytes());
        self
    }
    fn ident(&mut self, text: &str, span: u32) -> &mut Wire {
        self.0.extend_from_slice(&[b'i', 0]);
        self.0.extend_from_slice(&span.to_le_bytes());
        self.text(text)
    }
    /// Punctuation at the call site, alone, as the engine writes it: the
    /// character's byte.
    fn punct(&mut self, ch: u8) -> &mut Wire {
        self.0.push(ch);
        self
    }
    /// The same, joint: the character's byte + 0x80.
    fn joint(&mut self, ch: u8) -> &mut Wire {
        self.0.push(ch | 0x80);
        self
    }
    fn literal(&mut self, text: &str) -> &mut Wire {
        self.0.push(b'l');
        self.0.extend_from_slice(&CALL_SITE.to_le_bytes());
        self.text(text)
    }
    /// Opens a group: 0 ( ), 1 { }, 2 [ ]. Its tree count is 0: the decoder
    /// takes counts as size hints only.
    fn group(&mut self, delimiter: u8) -> &mut Wire {
        self.0.extend_from_slice(&[b'g', delimiter]);
        self.0.extend_from_slice(&CALL_SITE.to_le_bytes());
        self.0.extend_from_slice(&[0; 4]);
        self
    }
    /// Opens a group, `(` `)`, whose record says it holds `trees` trees.
    fn counted(&mut self, trees: u32) -> &mut Wire {
        self.0.extend_from_slice(&[b'g', 0]);
        self.0.extend_from_slice(&CALL_SITE.to_le_bytes());
        self.0.extend_from_slice(&trees.to_le_bytes());
        self
    }
    fn end(&mut self) -> &mut Wire {
        self.0.push(b'e');
        self
    }
    fn repeat(&mut self, slot: u32) -> &mut Wire {
        self.0.push(b'r');
        self.0.extend_from_slice(&slot.to_le_bytes());
        self
    }
    fn repeat_literal(&mut self, slot: u32) -> &mut Wire {
        self.0.push(b'R');
        self.0.extend_from_slice(&slot.to_le_bytes());
        self
    }
    /// A copy of the input's tree `id`: here the macro's `id`th byte literal.
    fn copy(&mut self, id: u32) -> &mut Wire {
        self.0.push(b'c');
        self.0.extend_from_slice(&id.to_le_bytes());
        self
    }
    /// `decode!(…)` with these bytes after a top-level tree count of 0.
    fn call(&self) -> String {
        let bytes: Vec<String> = [0; 4].iter().chain(&self.0).map(|b| b.to_string()).collect();
        format!("decoder::decode!({})", bytes.join(" "))
    }
}

fn golden_dir() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/golden")
}

fn decoder_source() -> String {
    let bridge = Path::new(env!("CARGO_MANIFEST_DIR")).join("src/bridge");
    format!(
        "#![allow(dead_code)]\n\
         extern crate proc_macro;\n\
         use proc_macro::{{TokenStream, TokenTree}};\n\
         mod bridge {{\n\
             pub trait Output {{ fn process(self) -> proc_macro::TokenStream; }}\n\
             pub mod ffi {{\n\
                 pub struct EngineBuffer(pub Vec<u8>);\n\
                 impl EngineBuffer {{ pub fn as_bytes(&self) -> &[u8] {{ &self.0 }} }}\n\
             }}\n\
             #[path = {wire:?}] pub mod wire;\n\
             #[path = {encode:?}] pub mod encode;\n\
             #[path = {decode:?}] pub mod decode;\n\
         }}\n\
         use bridge::Output;\n\
         #[proc_macro]\n\
         pub fn decode(input: TokenStream) -> TokenStream {{\n\
             let (mut bytes, mut trees) = (Vec::new(), Vec::new());\n\
             for tree in input {{\n\
                 match tree {{\n\
                     TokenTree::Literal(l) => {{\n\
                         bytes.push(l.to_string().parse::<u8>().unwrap());\n\
                         trees.push(bridge::decode::InputTree::Literal(l));\n\
                     }}\n\
                     other => panic!(\"not a byte: {{}}\", other),\n\
                 }}\n\
             }}\n\
             bridge::decode::Expansion::new(bridge::ffi::EngineBuffer(bytes), trees).process()\n\
         }}\n\
         #[proc_macro]\n\
         pub fn golden(input: TokenStream) -> TokenStream {{\n\
             let mut trees = input.into_iter();\n\
             let name = trees.next().unwrap().to_string();\n\
             let item: TokenStream = trees.collect();\n\
             let encoded = bridge::encode::encode(item.clone());\n\
             let dir = std::path::Path::new({golden:?});\n\
             let inputs = dir.join(format!(\"{{name}}.in\"));\n\
             if std::env::var_os(\"FIELDOPS_BLESS\").is_some() {{\n\
                 std::fs::write(&inputs, &encoded.wire).unwrap();\n\
                 return item;\n\
             }}\n\
             let spans = encoded.trees.len();\n\
             let listed = std::fs::read_to_string(dir.join(\"cases.txt\")).unwrap();\n\
             let line = format!(\"{{name}} \");\n\
             let listed = listed.lines().find(|l| l.starts_with(&line)).unwrap_or_else(|| panic!(\"{{name}} is not in cases.txt\"));\n\
             assert!(listed.ends_with(&format!(\" {{spans}}\")), \"cases.txt: {{listed:?}}, but the encoder made {{spans}} trees\");\n\
             let golden = std::fs::read(&inputs).unwrap_or_else(|e| panic!(\"{{}}: {{e}}\", inputs.display()));\n\
             assert!(golden == encoded.wire, \"the encoder's bytes differ from {{}}\", inputs.display());\n\
             let answer = std::fs::read(dir.join(format!(\"{{name}}.out\"))).unwrap();\n\
             let mut out = item;\n\
             out.extend(bridge::decode::Expansion::new(bridge::ffi::EngineBuffer(answer), encoded.trees).process());\n\
             out\n\
         }}\n",
        wire = bridge.join("wire.rs"),
        encode = bridge.join("encode.rs"),
        decode = bridge.join("decode.rs"),
        golden = golden_dir(),
    )
}

/// Builds `source` as a binary using the decoder macro, runs it, and returns
/// what it printed; either failing fails the test.
fn run_main(dir: &Path, decoder: &Path, source: &str) -> std::process::Output {
    run_with(dir, rustc_with_decoder(dir, decoder, "main.rs", "bin"), source)
}

/// Builds `source` as `dir`'s main.rs with `rustc`, runs it, and returns
/// what it printed; either failing fails the test.
fn run_with(dir: &Path, mut rustc: Command, source: &str) -> std::process::Output {
    fs::write(dir.join("main.rs"), source).unwrap();
    let build = rustc.arg("-o").arg(dir.join("main")).output().expect("run rustc");
    assert!(build.status.success(), "rustc failed:\n{}", support::stderr_of(&build));
    let run = Command::new(dir.join("main")).output().expect("run the binary");
    assert!(run.status.success(), "the binary failed: {}", run.status);
    run
}

/// Builds the decoder macro into `dir`; returns its path.
fn build_decoder(dir: &Path) -> PathBuf {
    let dylib = dir.join(format!("{}decoder{}", env::consts::DLL_PREFIX, env::consts::DLL_SUFFIX));
    fs::write(dir.join("decoder.rs"), decoder_source()).unwrap();
    let build = support::rustc(dir, "decoder.rs", "proc-macro").arg("-o").arg(&dylib).output().expect("run rustc");
    assert!(build.status.success(), "the decoder macro does not build:\n{}", support::stderr_of(&build));
    dylib
}

fn rustc_with_decoder(dir: &Path, decoder: &Path, file: &str, crate_type: &str) -> Command {
    let mut rustc = support::rustc(dir, file, crate_type);
    rustc.arg("--extern").arg(format!("decoder={}", decoder.display()));
    rustc
}

#[test]
fn literals_come_back_as_the_token_their_text_names() {
    let dir = support::scratch("decoder-literals");
    let decoder = build_decoder(&dir);
    // The fast path's kinds (plain integers, escape-free strings) beside
    // texts that only the literal parser builds. (Not `-1`: how `stringify!`
    // prints a negative literal differs between rustc versions.)
    let texts = [
        "0",
        "17",
        "007",
        "18446744073709551615",
        "18446744073709551616",
        "1u8",
        "1.5e3",
        "\"\"",
        "\"text with spaces and ~\"",
        "\"it's\"",
        "\"a\\\"b\"",
        "\"tab\\t\"",
        "\"é\"",
        "b\"x\"",
        "'c'",
        "r#\"raw\"#",
    ];
    // [stringify!(L0), stringify!(L1), …]
    let mut wire = Wire::default();
    wire.group(2);
    for text in texts {
        wire.ident("stringify", CALL_SITE).punct(b'!').group(0).literal(text).end().punct(b',');
    }
    wire.end();
    let source = format!(
        "fn main() {{\n    let texts: [&str; {}] = {};\n    for t in texts {{ println!(\"{{}}\", t); }}\n}}\n",
        texts.len(),
        wire.call()
    );
    let printed = String::from_utf8(run_main(&dir, &decoder, &source).stdout).unwrap();
    assert_eq!(printed.lines().collect::<Vec<_>>(), texts);
}

/// The golden items (tests/golden/cases.txt names each one's derive): the
/// encoder still makes the bytes of NAME.in for them, and the engine's
/// answer NAME.out decodes to an impl that rustc compiles and that computes
/// what the derive promises. The last item reaches the macro through a
/// `macro_rules!` capture, so its field types are invisible groups.
///
/// `FIELDOPS_BLESS=1 cargo test --test decoder golden` writes the inputs
/// anew; tests/golden/cases.txt says how to regenerate the answers.
#[test]
fn golden_inputs_are_the_encoders_and_their_answers_decode() {
    let long = long_literals_item("decoder::golden!(long ", ");");
    let cases: &[(&str, &str)] = &[
        (
            "decoder::golden!(point struct Point { x: i32, y: i32 });",
            "let p = Point { x: 1, y: 2 } + Point { x: 10, y: 20 };\n    assert_eq!((p.x, p.y), (11, 22));",
        ),
        (
            "decoder::golden!(pair struct Pair<T>(T, T););",
            "let mut p = Pair(6u8, 5u8);\n    p ^= Pair(3, 5);\n    assert_eq!((p.0, p.1), (5, 0));",
        ),
        (
            "decoder::golden!(shape enum Shape { Circle(i32), Rect { w: i32, h: i32 }, Empty, Void });",
            "match (Shape::Rect { w: 5, h: 4 } - Shape::Rect { w: 1, h: 1 }) {\n        \
             Ok(Shape::Rect { w, h }) => assert_eq!((w, h), (4, 3)),\n        \
             _ => panic!(\"not the rect\"),\n    }\n    \
             assert_eq!((Shape::Void - Shape::Void).err(), Some(\"Cannot sub() unit variants\"));\n    \
             assert_eq!((Shape::Circle(1) - Shape::Empty).err(), Some(\"Trying to sub mismatched enum variants\"));",
        ),
        (
            "decoder::golden!(flags struct Flags<T: Copy, const N: usize> where T: Default { r#type: T, bits: u8 });",
            "let f = Flags::<u8, 3> { r#type: 1, bits: 2 } | Flags { r#type: 4, bits: 8 };\n    \
             assert_eq!((f.r#type, f.bits), (5, 10));",
        ),
        (
            "macro_rules! wrapped { ($t:ty) => { decoder::golden!(wrapped struct Wrapped { a: $t, b: $t }); } }\n\
             wrapped!(u16);",
            "let mut w = Wrapped { a: 1, b: 2 };\n    w += Wrapped { a: 3, b: 4 };\n    assert_eq!((w.a, w.b), (4, 6));",
        ),
        (&long, "let l = Long { a: 1u8, b: 2 } + Long { a: 3, b: 4 };\n    assert_eq!((l.a, l.b), (4, 6));"),
    ];
    let dir = support::scratch("decoder-golden");
    let decoder = build_decoder(&dir);
    let items: Vec<&str> = cases.iter().map(|(item, _)| *item).collect();
    let uses: Vec<&str> = cases.iter().map(|(_, uses)| *uses).collect();
    let source = format!("{}\nfn main() {{\n    {}\n}}\n", items.join("\n"), uses.join("\n    "));
    if env::var_os("FIELDOPS_BLESS").is_some() {
        fs::write(dir.join("items.rs"), items.join("\n")).unwrap();
        let build =
            rustc_with_decoder(&dir, &decoder, "items.rs", "lib").arg("--emit=metadata").output().expect("run rustc");
        assert!(build.status.success(), "rustc failed:\n{}", support::stderr_of(&build));
        return;
    }
    run_main(&dir, &decoder, &source);
}

/// Copies clone the input tree their id names and repeats the identifier of
/// the identifier record they name, raw or not, and a literal's repeat the
/// literal of its record: `[x, r#type, x, r#type, 103, 1, 5, 5]` where the
/// input's trees are the macro's bytes, tree 4 the `103` of the group's tag
/// (after the tree count) and tree 27 the flags byte of the raw identifier's
/// record.
#[test]
fn copies_and_repeats_come_back_as_the_trees_they_name() {
    let dir = support::scratch("decoder-copies");
    let decoder = build_decoder(&dir);
    let mut wire = Wire::default();
    wire.group(2).ident("x", CALL_SITE).punct(b',');
    wire.0.extend_from_slice(&[b'i', 1]);
    wire.0.extend_from_slice(&CALL_SITE.to_le_bytes());
    wire.text("type").punct(b',');
    wire.repeat(0).punct(b',').repeat(1).punct(b',').copy(4).punct(b',').copy(27).punct(b',');
    wire.literal("5").punct(b',').repeat_literal(0).end();
    let source = format!(
        "fn main() {{\n    let (x, r#type) = (7u8, 9u8);\n    assert_eq!({}, [7, 9, 7, 9, 103, 1, 5, 5]);\n}}\n",
        wire.call()
    );
    run_main(&dir, &decoder, &source);
}

/// Call-site punctuation keeps its spacing: a joint `+` before `=` is the
/// one operator `+=`, and an alone `<` before `-` two tokens (joint, they
/// would be the `<-` token, which no expression takes).
#[test]
fn call_site_punctuation_keeps_its_spacing() {
    let dir = support::scratch("decoder-spacing");
    let decoder = build_decoder(&dir);
    // { let mut x = 1; x += 2; (x, x < -1) }
    let mut wire = Wire::default();
    wire.group(1).ident("let", CALL_SITE).ident("mut", CALL_SITE).ident("x", CALL_SITE).punct(b'=');
    wire.literal("1").punct(b';').ident("x", CALL_SITE).joint(b'+').punct(b'=').literal("2").punct(b';');
    wire.group(0).ident("x", CALL_SITE).punct(b',').ident("x", CALL_SITE).punct(b'<').punct(b'-').literal("1");
    wire.end().end();
    let source = format!("fn main() {{\n    assert_eq!({}, (3, false));\n}}\n", wire.call());
    run_main(&dir, &decoder, &source);
}

/// Groups nested deeper than the decoder builds with nested iterators (16)
/// come back as the same tokens as the same source text (compared as
/// `stringify!` prints them, without the spaces its layout puts in): each
/// level holds a token before and after its inner group.
#[test]
fn groups_nested_hundreds_deep_come_back_whole() {
    const DEPTH: usize = 300;
    let dir = support::scratch("decoder-nesting");
    let decoder = build_decoder(&dir);
    let mut wire = Wire::default();
    wire.ident("stringify", CALL_SITE).punct(b'!').group(0);
    let mut text = String::new();
    for level in 0..DEPTH {
        let delimiter = (level % 3) as u8;
        wire.ident("a", CALL_SITE).group(delimiter);
        text.push_str(["a (", "a {", "a ["][level % 3]);
    }
    for level in (0..DEPTH).rev() {
        wire.end().literal("1");
        text.push_str([") 1", "} 1", "] 1"][level % 3]);
    }
    wire.end();
    let source = format!(
        "fn bare(s: &str) -> String {{ s.split_whitespace().collect() }}\n\
         fn main() {{\n    assert_eq!(bare({}), bare(stringify!({text})));\n}}\n",
        wire.call()
    );
    fs::write(dir.join("main.rs"), source).unwrap();
    let build = rustc_with_decoder(&dir, &decoder, "main.rs", "bin")
        .arg("-o")
        .arg(dir.join("main"))
        .env("RUST_MIN_STACK", (64 << 20).to_string())
        .output()
        .expect("run rustc");
    assert!(build.status.success(), "rustc failed:\n{}", support::stderr_of(&build));
    let run = Command::new(dir.join("main")).output().expect("run the binary");
    assert!(run.status.success(), "the tokens differ from the text's:\n{}", support::stderr_of(&run));
}

#[test]
fn groups_hold_their_trees_whatever_their_counts_say() {
    let dir = support::scratch("decoder-counts");
    let decoder = build_decoder(&dir);
    // The counts of two groups, one inside the other, the identifiers in the
    // inner one, and the text of the outer one.
    let cases: &[(u32, u32, &[&str], &str)] = &[
        (1, 1, &["a"], "((a))"),
        (1, 1, &[], "(())"),
        (1, 1, &["a", "b", "c"], "((a b c))"),
        (1, 0, &["a"], "((a))"),
        (0, 1, &["a", "b"], "((a b))"),
        (2, 3, &["a"], "((a))"),
    ];
    let mut asserts = String::new();
    for &(outer, inner, idents, text) in cases {
        let mut wire = Wire::default();
        wire.ident("stringify", CALL_SITE).punct(b'!').group(0).counted(outer).counted(inner);
        for ident in idents {
            wire.ident(ident, CALL_SITE);
        }
        wire.end().end().end();
        asserts.push_str(&format!("    assert_eq!(bare({}), bare({text:?}), {text:?});\n", wire.call()));
    }
    let source =
        format!("fn bare(s: &str) -> String {{ s.split_whitespace().collect() }}\nfn main() {{\n{asserts}}}\n");
    run_main(&dir, &decoder, &source);
}

#[test]
fn answers_the_decoder_cannot_build_are_internal_errors() {
    let dir = support::scratch("decoder-errors");
    let decoder = build_decoder(&dir);
    // (A text rustc's lexer refuses outright, such as an unterminated string,
    // is reported by rustc itself, which then stops the macro.)
    let cases: Vec<(&str, Wire, &str)> = vec![
        (
            "two_literals",
            lit("\"a\" \"b\""),
            "the engine produced the literal \"\\\"a\\\" \\\"b\\\"\", which is not one literal token",
        ),
        ("an_expression", lit("1 + 2"), "the engine produced the literal \"1 + 2\", which is not one literal token"),
        ("an_identifier", lit("x"), "the engine produced the literal \"x\", which is not one literal token"),
        // The tree count's 4 bytes and the record's 11 are the macro's 15
        // input tokens, so 15 spans.
        (
            "span_beyond_the_table",
            one(|w| w.ident("x", 0xFFFF_FFFE)),
            "the engine used span id 4294967294, but the input has only 15 spans",
        ),
        ("end_without_group", one(|w| w.end()), "the engine's output closes a group it never opened"),
        ("group_left_open", one(|w| w.group(1)), "the engine's output leaves 1 group(s) open"),
        ("not_a_record", Wire(b"x".to_vec()), "malformed token buffer at byte 4: unknown tag"),
        // Past the depth where the decoder switches to its explicit stack.
        ("deep_groups_left_open", opens(100), "the engine's output leaves 100 group(s) open"),
        ("close_after_deep_groups", closed(opens(100)), "the engine's output closes a group it never opened"),
        (
            "fault_deep_inside",
            {
                let mut w = opens(100);
                w.ident("x", 0xFFFF_FFFE);
                w
            },
            "the engine used span id 4294967294",
        ),
        // Every check of a record's bytes, each after a good record so that
        // the offset counts.
        ("unknown_tag_later", after_end(b"x"), "malformed token buffer at byte 15: unknown tag"),
        ("truncated_header", after_end(b"i\x00\x00\x00"), "malformed token buffer at byte 15: truncated record"),
        (
            "unknown_flags",
            after_end(b"i\x02\xFF\xFF\xFF\xFF\x01\x00\x00\x00a"),
            "malformed token buffer at byte 15: unknown identifier flags",
        ),
        (
            "text_past_the_end",
            after_end(b"i\x00\xFF\xFF\xFF\xFF\x05\x00\x00\x00ab"),
            "malformed token buffer at byte 15: truncated record",
        ),
        (
            "huge_length",
            after_end(b"i\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFab"),
            "malformed token buffer at byte 15: truncated record",
        ),
        (
            "empty_text",
            after_end(b"i\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00"),
            "malformed token buffer at byte 15: empty token text",
        ),
        (
            "not_utf8",
            after_end(b"l\xFF\xFF\xFF\xFF\x01\x00\x00\x00\xFF"),
            "malformed token buffer at byte 15: token text is not UTF-8",
        ),
        ("bad_spacing", after_end(b"p+\x02\xFF\xFF\xFF\xFF"), "malformed token buffer at byte 15: invalid spacing"),
        // Bytes that would be call-site punctuation but for their character.
        ("paren_at_call_site", after_end(b"("), "malformed token buffer at byte 15: unknown tag"),
        ("joint_letter_at_call_site", after_end(b"\xC1"), "malformed token buffer at byte 15: unknown tag"),
        ("joint_paren_at_call_site", after_end(b"\xA8"), "malformed token buffer at byte 15: unknown tag"),
        ("joint_nul_at_call_site", after_end(b"\x80"), "malformed token buffer at byte 15: unknown tag"),
        (
            "bad_punct",
            after_end(b"pA\x00\xFF\xFF\xFF\xFF"),
            "malformed token buffer at byte 15: invalid punctuation character",
        ),
        (
            "unknown_delimiter",
            after_end(b"g\x04\xFF\xFF\xFF\xFF\x00\x00\x00\x00"),
            "malformed token buffer at byte 15: unknown delimiter",
        ),
        ("truncated_group", after_end(b"g\x00\x00\x00"), "malformed token buffer at byte 15: truncated record"),
        // Copies and repeats: the input's trees here are the macro's byte
        // literals, 20 of them (the tree count's 4, the empty group's 11 and
        // the copy's 5).
        (
            "copy_past_the_input",
            after_end(b"c\x14\x00\x00\x00"),
            "malformed token buffer at byte 15: copy of no input leaf",
        ),
        ("truncated_copy", after_end(b"c\x00\x00"), "malformed token buffer at byte 15: truncated record"),
        (
            "repeat_before_any_identifier",
            after_end(b"r\x00\x00\x00\x00"),
            "malformed token buffer at byte 15: repeat of no identifier record",
        ),
        (
            "repeat_past_the_identifiers",
            one(|w| w.ident("x", CALL_SITE).repeat(1)),
            "malformed token buffer at byte 15: repeat of no identifier record",
        ),
        (
            "repeat_past_the_literals",
            one(|w| w.literal("1").repeat_literal(1)),
            "malformed token buffer at byte 14: repeat of no literal record",
        ),
    ];
    let mut failures = Vec::new();
    for (name, wire, message) in cases {
        let file = format!("{name}.rs");
        fs::write(dir.join(&file), format!("{};\n", wire.call())).unwrap();
        let build =
            rustc_with_decoder(&dir, &decoder, &file, "lib").arg("--emit=metadata").output().expect("run rustc");
        let stderr = support::stderr_of(&build);
        let wanted = format!("fieldops internal error: {message}");
        if build.status.success() || !stderr.contains(&wanted) {
            failures.push(format!("{name}: wanted an error with {wanted:?}, rustc said ({}):\n{stderr}", build.status));
        }
    }
    assert!(failures.is_empty(), "\n{}", failures.join("\n\n"));
}

/// The derives on items whose literals are longer than the wire's bound,
/// through the whole of a derive call: the struct of `long_literals_item`
/// and an enum whose discriminant is such a literal. rustc compiles the
/// impls (the struct's only when its where clause is copied whole) and the
/// program checks what they compute.
#[test]
fn long_literals_stay_with_the_compiler_and_come_back_whole() {
    let dir = support::scratch("decoder-long-literals");
    let derives = "#[derive(fieldops::Add, fieldops::AddAssign, fieldops::BitXor)] ";
    let ten = format!("1{}0", "_".repeat(2000));
    let source = format!(
        "{}\n\
         #[derive(fieldops::Sub, Clone, Copy)]\n\
         enum Unit {{ A = {ten}, B = 11 }}\n\
         fn main() {{\n    \
         let mut l = Long {{ a: 1u8, b: 2 }} + Long {{ a: 3, b: 4 }};\n    \
         l += Long {{ a: 10, b: 20 }};\n    \
         let x = l ^ Long {{ a: 1, b: 1 }};\n    \
         assert_eq!((x.a, x.b), (15, 27));\n    \
         assert_eq!((Unit::A as u8, Unit::B as u8), (10, 11));\n    \
         assert_eq!((Unit::A - Unit::B).err(), Some(\"Trying to sub mismatched enum variants\"));\n\
         }}\n",
        long_literals_item(derives, ""),
    );
    run_with(&dir, support::rustc(&dir, "main.rs", "bin"), &source);
}

/// A struct `Long<T> { a: T, b: T }` that carries literals longer than the
/// wire's bound (src/bridge/wire.rs's `LONG_LITERAL`), which therefore
/// cross to the engine as their first characters only: a block doc comment
/// and a doc attribute, which the engine reads as attributes, and two array
/// lengths in its where clause, which the impl must copy whole. Those are
/// 10 only when whole, and `[u8; 10]` is the only type of trait `Ten`, so
/// that an impl built from their first characters does not compile.
/// Between `before` and `after` (the derive macro's call around the struct).
fn long_literals_item(before: &str, after: &str) -> String {
    let text = format!("\"{}\"", "s".repeat(1100));
    let ten = format!("1{}0", "_".repeat(1100));
    format!(
        "trait Ten {{}}\nimpl Ten for [u8; 10] {{}}\n{before}/**{doc}*/ #[doc = {text}] \
         struct Long<T> where [u8; {ten}]: Ten, [u8; {text}.len() - 1090]: Ten {{ a: T, b: T }}{after}",
        doc = "d".repeat(3000),
    )
}

/// `n` groups opened inside each other.
fn opens(n: usize) -> Wire {
    let mut wire = Wire::default();
    for _ in 0..n {
        wire.group(1);
    }
    wire
}

/// `wire` with every open group closed, and one close more.
fn closed(mut wire: Wire) -> Wire {
    let opened = wire.0.iter().filter(|&&b| b == b'g').count();
    for _ in 0..=opened {
        wire.end();
    }
    wire
}

/// The group `( )` (7 bytes), then `bytes`.
fn after_end(bytes: &[u8]) -> Wire {
    let mut wire = Wire::default();
    wire.group(0).end();
    wire.0.extend_from_slice(bytes);
    wire
}

/// A wire of the one literal record `text`.
fn lit(text: &str) -> Wire {
    let mut wire = Wire::default();
    wire.literal(text);
    wire
}

fn one(write: impl FnOnce(&mut Wire) -> &mut Wire) -> Wire {
    let mut wire = Wire::default();
    write(&mut wire);
    wire
}
