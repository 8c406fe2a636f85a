//! Rebuilding the engine's answer as a `proc_macro::TokenStream`.
//!
//! Groups are built bottom-up from an explicit stack of open groups, so an
//! expansion nested thousands of levels deep costs heap, not stack.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::ffi::EngineBuffer;
use super::wire;
use super::Output;

/// The generated tokens, wire-encoded by the engine, with the span table of the
/// input their span ids index.
pub(crate) struct Expansion {
    wire: EngineBuffer,
    spans: Vec<Span>,
}

impl Expansion {
    pub(crate) fn new(wire: EngineBuffer, spans: Vec<Span>) -> Expansion {
        Expansion { wire, spans }
    }
}

impl Output for Expansion {
    fn process(self) -> TokenStream {
        decode(self.wire.as_bytes(), &self.spans).unwrap_or_else(|e| panic!("fieldops internal error: {e}"))
    }
}

struct Open {
    delimiter: Delimiter,
    span: Span,
    /// Where the group's trees start in the shared list.
    start: usize,
}

/// `Err("malformed token buffer at byte AT: WHAT")`.
#[cold]
fn malformed(at: usize, what: &str) -> String {
    format!("malformed token buffer at byte {at}: {what}")
}

// One pass over the wire that checks every tag, flag and length as it builds
// the tokens (src/bridge/wire.rs gives the format). It runs for every token of
// every expansion, and a proc-macro is built unoptimised in a dev build, where
// every helper, iterator or `Result` is a call and a copy. So: one loop, each
// record's fixed fields taken by one slice pattern after a single length
// check (indexing would check every byte's bounds and offset arithmetic), no
// record type between reading and building, the call site fetched once, and
// the trees of all open groups in one list, each group its tail from `start`,
// so a group costs one allocation of its own size when it closes.
fn decode(bytes: &[u8], spans: &[Span]) -> Result<TokenStream, String> {
    const TRUNCATED: &str = "truncated record";
    let n = bytes.len();
    let call_site = Span::call_site();
    let mut trees: Vec<TokenTree> = Vec::with_capacity(n / 8);
    let mut open: Vec<Open> = Vec::new();
    macro_rules! u32_of {
        ($b0:expr, $b1:expr, $b2:expr, $b3:expr) => {
            *$b0 as u32 | (*$b1 as u32) << 8 | (*$b2 as u32) << 16 | (*$b3 as u32) << 24
        };
    }
    macro_rules! span_of {
        ($s0:expr, $s1:expr, $s2:expr, $s3:expr) => {{
            let id = u32_of!($s0, $s1, $s2, $s3);
            if id == wire::CALL_SITE {
                call_site
            } else if (id as usize) < spans.len() {
                spans[id as usize]
            } else {
                return Err(format!("the engine used span id {id}, but the input has only {} spans", spans.len()));
            }
        }};
    }
    // The text of the length in `l0..l3` at the start of `rest`, for the
    // record at `at`.
    macro_rules! text_of {
        ($at:expr, $rest:expr, $l0:expr, $l1:expr, $l2:expr, $l3:expr) => {{
            let at = $at;
            let (rest, len): (&[u8], usize) = ($rest, u32_of!($l0, $l1, $l2, $l3) as usize);
            if rest.len() < len {
                return Err(malformed(at, TRUNCATED));
            }
            if len == 0 {
                return Err(malformed(at, "empty token text"));
            }
            match std::str::from_utf8(&rest[..len]) {
                Ok(text) => text,
                Err(_) => return Err(malformed(at, "token text is not UTF-8")),
            }
        }};
    }
    let mut at = 0;
    while at < n {
        match &bytes[at..] {
            [b'p', ch, spacing, s0, s1, s2, s3, ..] => {
                let spacing = match *spacing {
                    0 => Spacing::Alone,
                    1 => Spacing::Joint,
                    _ => return Err(malformed(at, "invalid spacing")),
                };
                if !wire::is_punct_char(*ch) {
                    return Err(malformed(at, "invalid punctuation character"));
                }
                let mut punct = Punct::new(*ch as char, spacing);
                punct.set_span(span_of!(s0, s1, s2, s3));
                trees.push(TokenTree::Punct(punct));
                at += 7;
            }
            [b'i', flags, s0, s1, s2, s3, l0, l1, l2, l3, rest @ ..] => {
                let text = text_of!(at, rest, l0, l1, l2, l3);
                let span = span_of!(s0, s1, s2, s3);
                let ident = match *flags {
                    0 => Ident::new(text, span),
                    1 => Ident::new_raw(text, span),
                    _ => return Err(malformed(at, "unknown identifier flags")),
                };
                trees.push(TokenTree::Ident(ident));
                at += 10 + text.len();
            }
            [b'g', delimiter, s0, s1, s2, s3, ..] => {
                let delimiter = match *delimiter {
                    wire::PARENTHESIS => Delimiter::Parenthesis,
                    wire::BRACE => Delimiter::Brace,
                    wire::BRACKET => Delimiter::Bracket,
                    wire::NONE => Delimiter::None,
                    _ => return Err(malformed(at, "unknown delimiter")),
                };
                open.push(Open { delimiter, span: span_of!(s0, s1, s2, s3), start: trees.len() });
                at += 6;
            }
            [b'e', ..] => {
                let done = match open.pop() {
                    Some(done) => done,
                    None => return Err("the engine's output closes a group it never opened".to_owned()),
                };
                // An empty stream needs no trip to the compiler.
                let stream = if done.start == trees.len() {
                    TokenStream::new()
                } else {
                    TokenStream::from_iter(trees.split_off(done.start))
                };
                let mut group = Group::new(done.delimiter, stream);
                group.set_span(done.span);
                trees.push(TokenTree::Group(group));
                at += 1;
            }
            // Rare: a call of its own.
            [b'l', s0, s1, s2, s3, l0, l1, l2, l3, rest @ ..] => {
                let text = text_of!(at, rest, l0, l1, l2, l3);
                push_literal(&mut trees, text, span_of!(s0, s1, s2, s3))?;
                at += 9 + text.len();
            }
            [b'p' | b'i' | b'l' | b'g', ..] => return Err(malformed(at, TRUNCATED)),
            _ => return Err(malformed(at, "unknown tag")),
        }
    }
    if !open.is_empty() {
        return Err(format!("the engine's output leaves {} group(s) open", open.len()));
    }
    Ok(TokenStream::from_iter(trees))
}

/// A literal from its source text. The two kinds the expanders make, a plain
/// decimal integer (a tuple field's index) and a string of printable ASCII
/// without escapes (a message), are built directly: the same token as the
/// parsed text, without a round trip through rustc's lexer, which costs a new
/// source file per literal. Anything else goes through `Literal`'s parser,
/// which also takes a leading minus (`-1`, `-1.5e3`). A text that is not one
/// literal is the engine's fault, never the user's: an internal error (but a
/// text rustc's lexer refuses outright, an unterminated string say, rustc
/// reports itself, and it then stops the macro).
fn push_literal(trees: &mut Vec<TokenTree>, text: &str, span: Span) -> Result<(), String> {
    if let Some(mut literal) = simple_literal(text) {
        literal.set_span(span);
        trees.push(TokenTree::Literal(literal));
        return Ok(());
    }
    match text.parse::<Literal>() {
        Ok(mut literal) => {
            literal.set_span(span);
            trees.push(TokenTree::Literal(literal));
            Ok(())
        }
        Err(_) => Err(format!("the engine produced the literal {text:?}, which is not one literal token")),
    }
}

/// `0`, `17` (no leading zero, no suffix, below 2^64) or `"text"` (printable
/// ASCII but `"`, `\` and `'`), built by the constructors that give exactly
/// that text; `None` for every other literal. Plain comparisons rather than
/// range helpers: proc-macros are built unoptimised, where each helper is a call.
#[allow(clippy::manual_range_contains)]
fn simple_literal(text: &str) -> Option<Literal> {
    let b = text.as_bytes();
    let n = b.len();
    if n >= 2 && b[0] == b'"' && b[n - 1] == b'"' {
        let mut i = 1;
        while i < n - 1 {
            let c = b[i];
            if c < b' ' || c > b'~' || c == b'"' || c == b'\\' || c == b'\'' {
                return None;
            }
            i += 1;
        }
        return Some(Literal::string(&text[1..n - 1]));
    }
    if n == 0 || n > 19 || (b[0] == b'0' && n > 1) {
        return None;
    }
    let mut value: u64 = 0;
    let mut i = 0;
    while i < n {
        let c = b[i];
        if c < b'0' || c > b'9' {
            return None;
        }
        value = value * 10 + (c - b'0') as u64;
        i += 1;
    }
    Some(Literal::u64_unsuffixed(value))
}
