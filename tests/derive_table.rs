//! The declaration table in src/lib.rs and the engine's table
//! src/engine/derives.def list the same derives in the same order, and each
//! entry function is named after its derive and passes that name on.

use std::fs;
use std::path::Path;

fn read(relative: &str) -> String {
    let path = Path::new(env!("CARGO_MANIFEST_DIR")).join(relative);
    fs::read_to_string(&path).unwrap_or_else(|e| panic!("{}: {e}", path.display()))
}

/// The text between `open` and the next `close`, for every `open` in `text`.
fn captures<'a>(text: &'a str, open: &str, close: char) -> Vec<&'a str> {
    text.match_indices(open)
        .map(|(i, _)| {
            let rest = &text[i + open.len()..];
            &rest[..rest.find(close).expect("unterminated capture")]
        })
        .collect()
}

fn snake_case(name: &str) -> String {
    let mut out = String::new();
    for (i, c) in name.char_indices() {
        if c.is_ascii_uppercase() && i > 0 {
            out.push('_');
        }
        out.push(c.to_ascii_lowercase());
    }
    out
}

/// (name, family) per engine entry, skipping the comment lines.
fn engine_table() -> Vec<(String, String)> {
    read("src/engine/derives.def")
        .lines()
        .filter(|line| line.starts_with("FIELDOPS_DERIVE("))
        .map(|line| {
            let inner = &line["FIELDOPS_DERIVE(".len()..line.rfind(')').expect("closing paren")];
            let (name, family) = inner.split_once(',').expect("name, family");
            (name.trim().to_owned(), family.trim().to_owned())
        })
        .collect()
}

#[test]
fn both_tables_list_the_ten_derives_in_the_same_order() {
    let lib = read("src/lib.rs");
    let declared = captures(&lib, "#[proc_macro_derive(", ')');
    let engine: Vec<String> = engine_table().into_iter().map(|(name, _)| name).collect();
    assert_eq!(declared, engine);
    assert_eq!(
        declared,
        [
            "Add",
            "Sub",
            "BitAnd",
            "BitOr",
            "BitXor",
            "AddAssign",
            "SubAssign",
            "BitAndAssign",
            "BitOrAssign",
            "BitXorAssign"
        ]
    );
}

#[test]
fn entry_functions_are_named_after_their_derive_and_pass_it_on() {
    let lib = read("src/lib.rs");
    let declared = captures(&lib, "#[proc_macro_derive(", ')');
    let functions = captures(&lib, "pub fn ", '(');
    let passed = captures(&lib, "bridge::derive(\"", '"');
    assert_eq!(functions.len(), declared.len(), "one entry function per derive");
    assert_eq!(passed, declared, "each function passes its own derive's name");
    for (name, function) in declared.iter().zip(&functions) {
        assert_eq!(*function, format!("{}_derive", snake_case(name)));
    }
    let cases = [("Add", "add"), ("BitXor", "bit_xor"), ("BitAndAssign", "bit_and_assign")];
    for (name, snake) in cases {
        assert_eq!(snake_case(name), snake);
    }
}

#[test]
fn families_follow_the_names() {
    for (name, family) in engine_table() {
        let expected = if name.ends_with("Assign") { "add_assign_like" } else { "add_like" };
        assert_eq!(family, expected, "family of {name}");
    }
}
