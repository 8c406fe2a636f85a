//! A client of rust-analyzer's proc-macro server, doing what an editor does
//! to expand a derive: start the server of the toolchain, ask it to load the
//! dylib, list its macros and expand one on an item.
//!
//! The server speaks newline-delimited JSON on its standard input and output
//! and refuses to start unless `RUST_ANALYZER_INTERNALS_DO_NOT_USE` is set.
//! Token trees travel flat, as in protocol version 6: arrays of subtrees
//! (open span, close span, delimiter, first child, end), literals (span, text,
//! kind, suffix), puncts (span, char, joint), idents (span, text, raw), the
//! children's tags (index << 2 | kind) and the interned texts.

use std::io::{BufRead, BufReader, Write};
use std::path::Path;
use std::process::{Child, ChildStdin, ChildStdout, Command, Stdio};

pub const PROTOCOL_VERSION: u32 = 6;
pub const CALL_SITE: u32 = 0;
const DEF_SITE: u32 = 1;
const MIXED_SITE: u32 = 2;
/// Input tokens are numbered from here, in source order.
pub const FIRST_INPUT_SPAN: u32 = 3;

// Delimiters and literal kinds as the flat format numbers them.
const INVISIBLE: u32 = 0;
const PARENTHESIS: u32 = 1;
const BRACE: u32 = 2;
const BRACKET: u32 = 3;
const LIT_INT: u32 = 3;
const LIT_STR: u32 = 5;
const NO_SUFFIX: u32 = u32::MAX;

#[derive(Debug, Clone, PartialEq)]
pub enum Tree {
    Group { delimiter: u32, open: u32, close: u32, trees: Vec<Tree> },
    Ident { text: String, raw: bool, span: u32 },
    Punct { ch: char, joint: bool, span: u32 },
    Literal { symbol: String, kind: u32, suffix: Option<String>, span: u32 },
}

// ---------------------------------------------------------------- JSON ----

#[derive(Debug, Clone, PartialEq)]
pub enum Json {
    Null,
    Bool(bool),
    Number(f64),
    String(String),
    Array(Vec<Json>),
    Object(Vec<(String, Json)>),
}

impl Json {
    pub fn get(&self, key: &str) -> Option<&Json> {
        match self {
            Json::Object(members) => members.iter().find(|(k, _)| k == key).map(|(_, v)| v),
            _ => None,
        }
    }
    pub fn as_str(&self) -> Option<&str> {
        if let Json::String(s) = self {
            Some(s)
        } else {
            None
        }
    }
    pub fn as_array(&self) -> Option<&[Json]> {
        if let Json::Array(a) = self {
            Some(a)
        } else {
            None
        }
    }
    pub fn as_u32(&self) -> Option<u32> {
        match self {
            Json::Number(n) if n.fract() == 0.0 && *n >= 0.0 && *n <= f64::from(u32::MAX) => Some(*n as u32),
            _ => None,
        }
    }
}

pub fn parse_json(text: &str) -> Result<Json, String> {
    let mut p = JsonParser { s: text.as_bytes(), i: 0 };
    let value = p.value(0)?;
    p.space();
    if p.i != p.s.len() {
        return Err(format!("trailing data at byte {}", p.i));
    }
    Ok(value)
}

struct JsonParser<'a> {
    s: &'a [u8],
    i: usize,
}

impl JsonParser<'_> {
    fn space(&mut self) {
        while self.i < self.s.len() && self.s[self.i].is_ascii_whitespace() {
            self.i += 1;
        }
    }

    fn eat(&mut self, b: u8) -> bool {
        self.space();
        let hit = self.s.get(self.i) == Some(&b);
        self.i += usize::from(hit);
        hit
    }

    fn fail<T>(&self, what: &str) -> Result<T, String> {
        Err(format!("{what} at byte {}", self.i))
    }

    fn value(&mut self, depth: usize) -> Result<Json, String> {
        if depth > 256 {
            return self.fail("nested too deeply");
        }
        self.space();
        match self.s.get(self.i) {
            Some(b'{') => {
                self.i += 1;
                let mut members = Vec::new();
                if !self.eat(b'}') {
                    loop {
                        self.space();
                        let key = self.string()?;
                        if !self.eat(b':') {
                            return self.fail("expected `:`");
                        }
                        members.push((key, self.value(depth + 1)?));
                        if self.eat(b'}') {
                            break;
                        }
                        if !self.eat(b',') {
                            return self.fail("expected `,` or `}`");
                        }
                    }
                }
                Ok(Json::Object(members))
            }
            Some(b'[') => {
                self.i += 1;
                let mut items = Vec::new();
                if !self.eat(b']') {
                    loop {
                        items.push(self.value(depth + 1)?);
                        if self.eat(b']') {
                            break;
                        }
                        if !self.eat(b',') {
                            return self.fail("expected `,` or `]`");
                        }
                    }
                }
                Ok(Json::Array(items))
            }
            Some(b'"') => Ok(Json::String(self.string()?)),
            _ => {
                for (word, value) in [("null", Json::Null), ("true", Json::Bool(true)), ("false", Json::Bool(false))] {
                    if self.s[self.i..].starts_with(word.as_bytes()) {
                        self.i += word.len();
                        return Ok(value);
                    }
                }
                let start = self.i;
                while self.i < self.s.len() && matches!(self.s[self.i], b'-' | b'+' | b'.' | b'e' | b'E' | b'0'..=b'9')
                {
                    self.i += 1;
                }
                let text = std::str::from_utf8(&self.s[start..self.i]).unwrap_or("");
                text.parse().map(Json::Number).or_else(|_| self.fail("expected a value"))
            }
        }
    }

    fn hex4(&mut self) -> Result<u32, String> {
        let digits = self.s.get(self.i..self.i + 4).and_then(|d| std::str::from_utf8(d).ok());
        let value = digits.and_then(|d| u32::from_str_radix(d, 16).ok());
        self.i += 4;
        value.ok_or_else(|| format!("bad \\u escape at byte {}", self.i - 4))
    }

    fn string(&mut self) -> Result<String, String> {
        if self.s.get(self.i) != Some(&b'"') {
            return self.fail("expected a string");
        }
        self.i += 1;
        let mut out = Vec::new();
        loop {
            let b = match self.s.get(self.i) {
                Some(&b) => b,
                None => return self.fail("unterminated string"),
            };
            self.i += 1;
            match b {
                b'"' => break,
                b'\\' => {
                    let e = match self.s.get(self.i) {
                        Some(&e) => e,
                        None => return self.fail("unterminated escape"),
                    };
                    self.i += 1;
                    let c = match e {
                        b'"' => '"',
                        b'\\' => '\\',
                        b'/' => '/',
                        b'b' => '\u{8}',
                        b'f' => '\u{c}',
                        b'n' => '\n',
                        b'r' => '\r',
                        b't' => '\t',
                        b'u' => {
                            let mut code = self.hex4()?;
                            if (0xD800..0xDC00).contains(&code) && self.s[self.i..].starts_with(b"\\u") {
                                self.i += 2;
                                let low = self.hex4()?;
                                code = 0x10000 + ((code - 0xD800) << 10) + (low.wrapping_sub(0xDC00) & 0x3FF);
                            }
                            char::from_u32(code).unwrap_or('\u{FFFD}')
                        }
                        _ => return self.fail("unknown escape"),
                    };
                    out.extend_from_slice(c.encode_utf8(&mut [0; 4]).as_bytes());
                }
                _ => out.push(b),
            }
        }
        String::from_utf8(out).or_else(|_| self.fail("string is not UTF-8"))
    }
}

/// `s` as a JSON string.
pub fn quote(s: &str) -> String {
    let mut out = String::from("\"");
    for c in s.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            c if u32::from(c) < 0x20 => out.push_str(&format!("\\u{:04x}", u32::from(c))),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

// --------------------------------------------------------------- lexer ----

/// Token trees of `src`, spans numbered from FIRST_INPUT_SPAN in source order.
/// Enough of Rust for the items these tests send: identifiers (raw too),
/// lifetimes, punctuation, groups, integer and plain string literals. A
/// punctuation character is joint when another one follows it directly.
pub fn lex(src: &str) -> Vec<Tree> {
    let chars: Vec<char> = src.chars().collect();
    let mut span = FIRST_INPUT_SPAN;
    let mut next_span = || {
        span += 1;
        span - 1
    };
    let is_punct = |c: char| "=<>!~+-*/%^&|@.,;:#$?'".contains(c);
    let ident_char = |c: char| c == '_' || c.is_alphanumeric();
    // Open groups, innermost last: (delimiter, open span, trees so far).
    let mut stack: Vec<(u32, u32, Vec<Tree>)> = vec![(INVISIBLE, CALL_SITE, Vec::new())];
    let mut i = 0;
    while i < chars.len() {
        let c = chars[i];
        let start = i;
        i += 1;
        let tree = match c {
            c if c.is_whitespace() => continue,
            '(' | '[' | '{' => {
                let delimiter = match c {
                    '(' => PARENTHESIS,
                    '[' => BRACKET,
                    _ => BRACE,
                };
                stack.push((delimiter, next_span(), Vec::new()));
                continue;
            }
            ')' | ']' | '}' => {
                let (delimiter, open, trees) = stack.pop().expect("balanced delimiters");
                Tree::Group { delimiter, open, close: next_span(), trees }
            }
            '\'' if chars.get(i).map_or(false, |&c| ident_char(c)) && chars.get(i + 1) != Some(&'\'') => {
                Tree::Punct { ch: '\'', joint: true, span: next_span() }
            }
            '"' => {
                while chars[i] != '"' {
                    i += if chars[i] == '\\' { 2 } else { 1 };
                }
                i += 1;
                let symbol = chars[start + 1..i - 1].iter().collect();
                Tree::Literal { symbol, kind: LIT_STR, suffix: None, span: next_span() }
            }
            c if c.is_ascii_digit() => {
                while i < chars.len() && ident_char(chars[i]) {
                    i += 1;
                }
                Tree::Literal {
                    symbol: chars[start..i].iter().collect(),
                    kind: LIT_INT,
                    suffix: None,
                    span: next_span(),
                }
            }
            c if ident_char(c) => {
                let raw = c == 'r' && chars.get(i) == Some(&'#') && chars.get(i + 1).map_or(false, |&c| ident_char(c));
                let begin = if raw { i + 1 } else { start };
                i = i.max(begin);
                while i < chars.len() && ident_char(chars[i]) {
                    i += 1;
                }
                Tree::Ident { text: chars[begin..i].iter().collect(), raw, span: next_span() }
            }
            c if is_punct(c) => {
                let joint = chars.get(i).map_or(false, |&n| is_punct(n) && n != '\'');
                Tree::Punct { ch: c, joint, span: next_span() }
            }
            c => panic!("the test lexer does not know {c:?}"),
        };
        stack.last_mut().expect("a group").2.push(tree);
    }
    assert_eq!(stack.len(), 1, "unclosed delimiter in {src:?}");
    stack.pop().map(|(_, _, trees)| trees).unwrap_or_default()
}

/// The canonical text of the engine's printer: a space between token trees
/// except after joint punctuation, `(a b)`, `[a b]`, `{ a b }` and `{}`.
pub fn render(trees: &[Tree]) -> String {
    let mut out = String::new();
    render_into(trees, &mut out);
    out
}

fn render_into(trees: &[Tree], out: &mut String) {
    let mut joint = true; // no space before the first tree
    for tree in trees {
        if !joint {
            out.push(' ');
        }
        joint = false;
        match tree {
            Tree::Group { delimiter, trees, .. } => {
                let (open, close) = match *delimiter {
                    PARENTHESIS => ("(", ")"),
                    BRACKET => ("[", "]"),
                    BRACE if trees.is_empty() => ("{", "}"),
                    BRACE => ("{ ", " }"),
                    _ => ("", ""),
                };
                out.push_str(open);
                render_into(trees, out);
                out.push_str(close);
            }
            Tree::Ident { text, raw, .. } => {
                if *raw {
                    out.push_str("r#");
                }
                out.push_str(text);
            }
            Tree::Punct { ch, joint: j, .. } => {
                out.push(*ch);
                joint = *j;
            }
            Tree::Literal { symbol, kind, suffix, .. } => {
                match *kind {
                    LIT_STR => out.push_str(&format!("\"{symbol}\"")),
                    _ => out.push_str(symbol),
                }
                out.push_str(suffix.as_deref().unwrap_or(""));
            }
        }
    }
}

// ----------------------------------------------------------- flat trees ----

/// The flat form of `trees` under an invisible root, as JSON text. Subtrees
/// are numbered breadth first, the root first.
pub fn to_flat(trees: &[Tree]) -> String {
    let (mut subtree, mut literal, mut punct, mut ident, mut token_tree) = (vec![], vec![], vec![], vec![], vec![]);
    let mut text: Vec<String> = Vec::new();
    let mut intern = |s: &str| -> u32 {
        let at = text.iter().position(|t| t == s).unwrap_or_else(|| {
            text.push(s.to_owned());
            text.len() - 1
        });
        u32::try_from(at).expect("text index")
    };
    let index = |n: usize| u32::try_from(n).expect("index fits u32");
    let mut queue: Vec<&[Tree]> = vec![trees];
    subtree.push([CALL_SITE, CALL_SITE, INVISIBLE, 0, 0]);
    let mut head = 0;
    while head < queue.len() {
        let children = queue[head];
        let first = token_tree.len();
        subtree[head][3] = index(first);
        subtree[head][4] = index(first + children.len());
        head += 1;
        for child in children {
            let tag = match child {
                Tree::Group { delimiter, open, close, trees } => {
                    subtree.push([*open, *close, *delimiter, 0, 0]);
                    queue.push(trees);
                    index(subtree.len() - 1) << 2
                }
                Tree::Literal { symbol, kind, suffix, span } => {
                    let suffix = suffix.as_deref().map_or(NO_SUFFIX, &mut intern);
                    literal.extend([*span, intern(symbol), *kind, suffix]);
                    index(literal.len() / 4 - 1) << 2 | 1
                }
                Tree::Punct { ch, joint, span } => {
                    punct.extend([*span, u32::from(*ch), u32::from(*joint)]);
                    index(punct.len() / 3 - 1) << 2 | 2
                }
                Tree::Ident { text: t, raw, span } => {
                    ident.extend([*span, intern(t), u32::from(*raw)]);
                    index(ident.len() / 3 - 1) << 2 | 3
                }
            };
            token_tree.push(tag);
        }
    }
    let numbers = |v: &[u32]| v.iter().map(u32::to_string).collect::<Vec<_>>().join(",");
    let subtree: Vec<u32> = subtree.into_iter().flatten().collect();
    let text: Vec<String> = text.iter().map(|t| quote(t)).collect();
    format!(
        "{{\"subtree\":[{}],\"literal\":[{}],\"punct\":[{}],\"ident\":[{}],\"token_tree\":[{}],\"text\":[{}]}}",
        numbers(&subtree),
        numbers(&literal),
        numbers(&punct),
        numbers(&ident),
        numbers(&token_tree),
        text.join(",")
    )
}

/// Token trees from the flat form; the invisible root is unwrapped.
pub fn from_flat(flat: &Json) -> Result<Vec<Tree>, String> {
    let numbers = |key: &str, width: usize| -> Result<Vec<Vec<u32>>, String> {
        let values = flat.get(key).and_then(Json::as_array).ok_or(format!("no `{key}`"))?;
        let values: Option<Vec<u32>> = values.iter().map(Json::as_u32).collect();
        let values = values.ok_or(format!("`{key}` holds a non-integer"))?;
        if values.len() % width != 0 {
            return Err(format!("`{key}` has {} numbers, not a multiple of {width}", values.len()));
        }
        Ok(values.chunks(width).map(<[u32]>::to_vec).collect())
    };
    let subtrees = numbers("subtree", 5)?;
    let literals = numbers("literal", 4)?;
    let puncts = numbers("punct", 3)?;
    let idents = numbers("ident", 3)?;
    let tags: Vec<u32> = numbers("token_tree", 1)?.into_iter().flatten().collect();
    let text: Option<Vec<&str>> =
        flat.get("text").and_then(Json::as_array).ok_or("no `text`")?.iter().map(Json::as_str).collect();
    let text = text.ok_or("`text` holds a non-string")?;
    let text_at = |i: u32| text.get(i as usize).map(|s| (*s).to_owned()).ok_or(format!("text index {i}"));
    let row = |rows: &[Vec<u32>], i: usize| rows.get(i).cloned().ok_or(format!("index {i} out of range"));

    // Children always come after their parent: build from the last subtree up.
    let mut built: Vec<Option<Tree>> = vec![None; subtrees.len()];
    for s in (0..subtrees.len()).rev() {
        let (open, close, delimiter, lo, hi) = match subtrees[s][..] {
            [open, close, delimiter, lo, hi] => (open, close, delimiter, lo, hi),
            _ => unreachable!(),
        };
        let mut trees = Vec::new();
        for &tag in tags.get(lo as usize..hi as usize).ok_or("children out of range")? {
            let i = (tag >> 2) as usize;
            trees.push(match tag & 3 {
                0 => built
                    .get_mut(i)
                    .and_then(Option::take)
                    .ok_or(format!("subtree {i} used twice or before it is built"))?,
                1 => {
                    let r = row(&literals, i)?;
                    let suffix = if r[3] == NO_SUFFIX { None } else { Some(text_at(r[3])?) };
                    Tree::Literal { span: r[0], symbol: text_at(r[1])?, kind: r[2], suffix }
                }
                2 => {
                    let r = row(&puncts, i)?;
                    let ch = char::from_u32(r[1]).ok_or("bad punct char")?;
                    Tree::Punct { span: r[0], ch, joint: r[2] == 1 }
                }
                _ => {
                    let r = row(&idents, i)?;
                    Tree::Ident { span: r[0], text: text_at(r[1])?, raw: r[2] == 1 }
                }
            });
        }
        built[s] = Some(Tree::Group { delimiter, open, close, trees });
    }
    match built.into_iter().next().flatten() {
        Some(Tree::Group { delimiter: INVISIBLE, trees, .. }) => Ok(trees),
        Some(root) => Ok(vec![root]),
        None => Err("no root subtree".to_owned()),
    }
}

// -------------------------------------------------------------- server ----

pub struct Server {
    child: Child,
    stdin: Option<ChildStdin>,
    stdout: BufReader<ChildStdout>,
}

impl Server {
    pub fn start(program: &Path) -> Server {
        let mut child = Command::new(program)
            .env("RUST_ANALYZER_INTERNALS_DO_NOT_USE", "this is unstable")
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::inherit())
            .spawn()
            .unwrap_or_else(|e| panic!("start {}: {e}", program.display()));
        let stdin = child.stdin.take();
        let stdout = BufReader::new(child.stdout.take().expect("server stdout"));
        Server { child, stdin, stdout }
    }

    /// Sends one request line and reads the answer, skipping lines that are not
    /// JSON objects (as rust-analyzer does: a macro may print to stdout).
    pub fn request(&mut self, request: &str) -> Json {
        let stdin = self.stdin.as_mut().expect("server stdin");
        writeln!(stdin, "{request}").and_then(|()| stdin.flush()).expect("write to the server");
        loop {
            let mut line = String::new();
            let n = self.stdout.read_line(&mut line).expect("read from the server");
            assert!(n > 0, "the server closed its output (it died: {:?})", self.child.try_wait());
            if line.starts_with('{') {
                return parse_json(line.trim_end()).unwrap_or_else(|e| panic!("{e}: {line}"));
            }
        }
    }

    pub fn version(&mut self) -> u32 {
        let answer = self.request("{\"ApiVersionCheck\":{}}");
        answer.get("ApiVersionCheck").and_then(Json::as_u32).unwrap_or_else(|| panic!("{answer:?}"))
    }

    /// (name, kind) of every macro of the dylib, in its order.
    pub fn list_macros(&mut self, dylib: &Path) -> Vec<(String, String)> {
        let path = quote(&dylib.to_string_lossy());
        let answer = self.request(&format!("{{\"ListMacros\":{{\"dylib_path\":{path}}}}}"));
        let result = answer.get("ListMacros").unwrap_or_else(|| panic!("{answer:?}"));
        let list = result.get("Ok").and_then(Json::as_array).unwrap_or_else(|| panic!("{result:?}"));
        list.iter()
            .map(|pair| match pair.as_array() {
                Some([name, kind]) => {
                    (name.as_str().unwrap_or("?").to_owned(), kind.as_str().unwrap_or("?").to_owned())
                }
                _ => panic!("not a (name, kind) pair: {pair:?}"),
            })
            .collect()
    }

    /// The derive's output, or the message it panicked with.
    pub fn expand(&mut self, dylib: &Path, derive: &str, input: &[Tree]) -> Result<Vec<Tree>, String> {
        let request = format!(
            "{{\"ExpandMacro\":{{\"lib\":{},\"env\":[],\"current_dir\":null,\"macro_body\":{},\"macro_name\":{},\
             \"attributes\":null,\"has_global_spans\":{{\"def_site\":{DEF_SITE},\"call_site\":{CALL_SITE},\
             \"mixed_site\":{MIXED_SITE}}}}}}}",
            quote(&dylib.to_string_lossy()),
            to_flat(input),
            quote(derive),
        );
        let answer = self.request(&request);
        let result = answer.get("ExpandMacro").unwrap_or_else(|| panic!("unexpected answer {answer:?}"));
        if let Some(message) = result.get("Err") {
            return Err(message.as_str().unwrap_or_else(|| panic!("{message:?}")).to_owned());
        }
        let flat = result.get("Ok").unwrap_or_else(|| panic!("{result:?}"));
        Ok(from_flat(flat).unwrap_or_else(|e| panic!("malformed flat tree: {e}")))
    }
}

impl Drop for Server {
    fn drop(&mut self) {
        drop(self.stdin.take()); // the server exits at the end of its input
        if self.child.wait().is_err() {
            let _ = self.child.kill();
        }
    }
}
