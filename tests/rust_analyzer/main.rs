//! rust-analyzer's proc-macro server, a real client of the dylib: it loads
//! the one Cargo built for this test run, lists the ten derives in the
//! declaration table's order, expands them, and gets refusals back as the
//! derive's panic message, as an editor would.
//!
//! The server must come from the toolchain that built the dylib:
//! `$(rustc --print sysroot)/libexec/rust-analyzer-proc-macro-srv`. Without
//! it (a toolchain installed without it) the tests say so on standard error
//! and check nothing; set FIELDOPS_REQUIRE_RA_SERVER=1 to make that a failure.

#[path = "../support/mod.rs"]
mod support;

mod client;

use std::env;
use std::fs;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::Command;

use client::{Server, Tree, CALL_SITE, FIRST_INPUT_SPAN};

/// The server of the running toolchain, or why there is none.
fn server_program() -> Result<PathBuf, String> {
    let output = Command::new(support::rustc_program())
        .args(["--print", "sysroot"])
        .output()
        .map_err(|e| format!("cannot run rustc: {e}"))?;
    let sysroot = String::from_utf8_lossy(&output.stdout).trim().to_owned();
    let program =
        Path::new(&sysroot).join("libexec").join(format!("rust-analyzer-proc-macro-srv{}", env::consts::EXE_SUFFIX));
    if program.is_file() {
        Ok(program)
    } else {
        Err(format!("{} does not exist (`rustup component add rust-analyzer` installs it)", program.display()))
    }
}

/// A server speaking our protocol version, or None after saying why not.
fn server(test: &str) -> Option<Server> {
    let skip = |why: String| {
        assert!(env::var_os("FIELDOPS_REQUIRE_RA_SERVER").is_none(), "{test}: {why}");
        // Past the test harness's capture, so that the skip shows in every run.
        let _ = writeln!(std::io::stderr().lock(), "SKIPPED rust_analyzer::{test}: {why}");
        None
    };
    let program = match server_program() {
        Ok(program) => program,
        Err(why) => return skip(why),
    };
    let mut server = Server::start(&program);
    match server.version() {
        client::PROTOCOL_VERSION => Some(server),
        v => skip(format!("the server speaks protocol version {v}; this client speaks {}", client::PROTOCOL_VERSION)),
    }
}

/// Derive names in the engine's table, in order.
fn table() -> Vec<String> {
    let def =
        fs::read_to_string(Path::new(env!("CARGO_MANIFEST_DIR")).join("src/engine/derives.def")).expect("derives.def");
    def.lines()
        .filter_map(|l| l.strip_prefix("FIELDOPS_DERIVE("))
        .map(|l| l.split(',').next().expect("a name").trim().to_owned())
        .collect()
}

#[test]
fn lists_the_ten_derives_as_custom_derives_in_table_order() {
    let mut server = match server("lists_the_ten_derives_as_custom_derives_in_table_order") {
        Some(server) => server,
        None => return,
    };
    let listed = server.list_macros(&support::fieldops_dylib());
    let expected: Vec<(String, String)> = table().into_iter().map(|name| (name, "CustomDerive".to_owned())).collect();
    assert_eq!(expected.len(), 10);
    assert_eq!(listed, expected);
}

#[test]
fn expands_structs_enums_and_assignments() {
    let mut server = match server("expands_structs_enums_and_assignments") {
        Some(server) => server,
        None => return,
    };
    let dylib = support::fieldops_dylib();
    // (derive, item, the impl as Rust text: its tokens and their spacing must
    // match, hence `> ;` where the engine's `>` stands alone)
    let cases = [
        (
            "Add",
            "struct P { x: i32, y: i32 }",
            "impl ::core::ops::Add for P { type Output = P; #[inline] fn add(self, rhs: P) -> P \
             { P { x: self.x.add(rhs.x), y: self.y.add(rhs.y) } } }",
        ),
        (
            "Sub",
            "enum E { A(u8), B { x: u16 }, C }",
            "impl ::core::ops::Sub for E { type Output = ::core::result::Result < E, & 'static str > ; \
             #[inline] fn sub(self, rhs: E) -> ::core::result::Result < E, & 'static str > \
             { match (self, rhs) { \
             (E::A(__l_0), E::A(__r_0)) => { ::core::result::Result::Ok(E::A(__l_0.sub(__r_0))) }, \
             (E::B { x: __l_0 }, E::B { x: __r_0 }) => { ::core::result::Result::Ok(E::B { x: __l_0.sub(__r_0) }) }, \
             (E::C, E::C) => ::core::result::Result::Err(\"Cannot sub() unit variants\"), \
             _ => ::core::result::Result::Err(\"Trying to sub mismatched enum variants\") } } }",
        ),
        (
            "BitXorAssign",
            "struct G<'a, T: Copy, const N: usize>(&'a [T; N], T) where T: Default;",
            "impl<'a, T: Copy + ::core::ops::BitXorAssign, const N: usize> ::core::ops::BitXorAssign \
             for G<'a, T, N> where T: Default { #[inline] fn bitxor_assign(& mut self, rhs: G<'a, T, N>) \
             { self.0.bitxor_assign(rhs.0); self.1.bitxor_assign(rhs.1); } }",
        ),
    ];
    for (derive, item, expected) in cases {
        let input = client::lex(item);
        let output = server.expand(&dylib, derive, &input).unwrap_or_else(|e| panic!("{derive} on {item}: {e}"));
        assert_eq!(client::render(&output), client::render(&client::lex(expected)), "{derive} on {item}");
    }
}

/// Every ident of `trees`, depth first, with its span.
fn idents(trees: &[Tree], out: &mut Vec<(String, u32)>) {
    for tree in trees {
        match tree {
            Tree::Group { trees, .. } => idents(trees, out),
            Tree::Ident { text, span, .. } => out.push((text.clone(), *span)),
            _ => {}
        }
    }
}

#[test]
fn input_tokens_keep_their_spans_and_created_ones_get_the_call_site() {
    let mut server = match server("input_tokens_keep_their_spans_and_created_ones_get_the_call_site") {
        Some(server) => server,
        None => return,
    };
    let input = client::lex("pub struct Meters<T>(T);");
    let mut spans_in = Vec::new();
    idents(&input, &mut spans_in);
    let span_of = |name: &str| spans_in.iter().find(|(t, _)| t == name).map(|(_, s)| *s).expect("input ident");
    let output = server.expand(&support::fieldops_dylib(), "Add", &input).expect("expands");
    let mut spans_out = Vec::new();
    idents(&output, &mut spans_out);
    for (text, span) in &spans_out {
        let expected = match text.as_str() {
            "Meters" => span_of("Meters"),
            "T" => span_of("T"),
            _ => CALL_SITE,
        };
        assert_eq!(*span, expected, "span of `{text}` in {}", client::render(&output));
    }
    assert!(span_of("Meters") >= FIRST_INPUT_SPAN);
    assert!(spans_out.iter().filter(|(t, _)| t == "Meters").count() >= 3, "{spans_out:?}");
}

#[test]
fn refusals_come_back_as_the_derives_panic_message() {
    let mut server = match server("refusals_come_back_as_the_derives_panic_message") {
        Some(server) => server,
        None => return,
    };
    let dylib = support::fieldops_dylib();
    let cases = [
        ("BitOr", "union U { a: u32, b: f32 }", "Only structs and enums can use derive(BitOr)"),
        ("Add", "struct Marker;", "Unit structs cannot use derive(Add)"),
        ("SubAssign", "enum E { A(u8) }", "Only structs can use derive(SubAssign)"),
        (
            "Sub",
            "struct G { unsafe len: usize }",
            "called `Result::unwrap()` on an `Err` value: Error(\"expected `:` after a field name, found `len`\")",
        ),
    ];
    for (derive, item, message) in cases {
        let result = server.expand(&dylib, derive, &client::lex(item));
        assert_eq!(result.map(|out| client::render(&out)), Err(message.to_owned()), "{derive} on {item}");
    }
    // The server survives the panics: the next expansion still works.
    assert!(server.expand(&dylib, "Add", &client::lex("struct P(u8);")).is_ok());
}

#[test]
fn the_test_client_round_trips_token_trees() {
    // The flat encoding and the renderer, without a server.
    let trees = client::lex("#[a] r#type 'a: 12 \"s\" -> ::x::<T>() {} [1, 2] { a }");
    let json = client::parse_json(&client::to_flat(&trees)).expect("valid JSON");
    assert_eq!(client::from_flat(&json).expect("decodes"), trees);
    assert_eq!(client::render(&trees), "# [a] r#type 'a : 12 \"s\" -> :: x ::< T > () {} [1 , 2] { a }");
    let escaped = client::parse_json(r#"["a\"b\\c\nd\u00e9\ud83d\ude00", -1.5e2, true, null, {}]"#).expect("parses");
    assert_eq!(
        escaped,
        client::Json::Array(vec![
            client::Json::String("a\"b\\c\nd\u{e9}\u{1F600}".to_owned()),
            client::Json::Number(-150.0),
            client::Json::Bool(true),
            client::Json::Null,
            client::Json::Object(vec![]),
        ])
    );
    assert_eq!(client::quote("a\"\\\n\u{1}"), r#""a\"\\\n\u0001""#);
}
