//! Rebuilding the engine's answer as a `proc_macro::TokenStream`.
//!
//! Groups are built bottom-up from an explicit stack of open groups, so an
//! expansion nested thousands of levels deep costs heap, not stack.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::ffi::EngineBuffer;
use super::wire::{self, Reader, Record};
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

// Like the wire reader, this runs unoptimised in a dev build: plain matches and
// indexing on the path of every token, no closures, `?` or conversion traits.
// The call site is fetched once, and the trees of all open groups share one
// list, each group its tail from `start`, so a group costs one allocation of
// its own size when it closes instead of a growing vector.
fn decode(bytes: &[u8], spans: &[Span]) -> Result<TokenStream, String> {
    let call_site = Span::call_site();
    macro_rules! span_of {
        ($id:expr) => {{
            let id = $id;
            if id == wire::CALL_SITE {
                call_site
            } else if (id as usize) < spans.len() {
                spans[id as usize]
            } else {
                return Err(format!("the engine used span id {id}, but the input has only {} spans", spans.len()));
            }
        }};
    }
    let mut reader = Reader::new(bytes);
    let mut trees: Vec<TokenTree> = Vec::with_capacity(bytes.len() / 8);
    let mut open: Vec<Open> = Vec::new();
    loop {
        let record = match reader.next() {
            Ok(Some(record)) => record,
            Ok(None) => break,
            Err(e) => return Err(e),
        };
        match record {
            Record::Ident { raw, span, text } => {
                let span = span_of!(span);
                trees.push(TokenTree::Ident(if raw { Ident::new_raw(text, span) } else { Ident::new(text, span) }));
            }
            Record::Punct { ch, joint, span } => {
                let spacing = if joint { Spacing::Joint } else { Spacing::Alone };
                let mut punct = Punct::new(ch as char, spacing);
                punct.set_span(span_of!(span));
                trees.push(TokenTree::Punct(punct));
            }
            // Rare enough for `?`.
            Record::Literal { span, text } => push_literal(&mut trees, text, span_of!(span))?,
            Record::Group { delimiter, span } => {
                let span = span_of!(span);
                open.push(Open { delimiter: delimiter_of(delimiter), span, start: trees.len() });
            }
            Record::End => {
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
            }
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

fn delimiter_of(code: u8) -> Delimiter {
    match code {
        wire::PARENTHESIS => Delimiter::Parenthesis,
        wire::BRACE => Delimiter::Brace,
        wire::BRACKET => Delimiter::Bracket,
        // The reader refuses any other code.
        _ => Delimiter::None,
    }
}
