//! Rebuilding the engine's answer as a `proc_macro::TokenStream`.
//!
//! Each group's stream is built from an iterator that reads its records as
//! the compiler's bridge takes them, the group inside it by a nested one, down
//! to a fixed depth; below that, groups are built bottom-up from an explicit
//! stack of open groups, so an expansion nested thousands of levels deep
//! costs heap, not stack.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::ffi::EngineBuffer;
use super::wire;
use super::Output;

/// An input tree, as far as an answer uses it: a leaf, which a copy clones
/// and whose span others take, or a group's span. None has drop glue, so
/// dropping the list costs no call per tree (a `Group`'s stream would make
/// `TokenTree` need one).
pub(crate) enum InputTree {
    Ident(Ident),
    Punct(Punct),
    Literal(Literal),
    Group(Span),
}

impl InputTree {
    #[inline(always)]
    fn span(&self) -> Span {
        match self {
            InputTree::Ident(ident) => ident.span(),
            InputTree::Punct(punct) => punct.span(),
            InputTree::Literal(literal) => literal.span(),
            InputTree::Group(span) => *span,
        }
    }
}

/// The generated tokens, wire-encoded by the engine as an answer to the
/// input, with the input's trees, one by one, that their span ids index.
pub(crate) struct Expansion {
    wire: EngineBuffer,
    input: Vec<InputTree>,
}

impl Expansion {
    pub(crate) fn new(wire: EngineBuffer, input: Vec<InputTree>) -> Expansion {
        Expansion { wire, input }
    }
}

impl Output for Expansion {
    fn process(self) -> TokenStream {
        decode(self.wire.as_bytes(), &self.input).unwrap_or_else(|e| panic!("fieldops internal error: {e}"))
    }
}

/// Groups nested deeper than this are built by the explicit stack. Each level
/// above it takes a few frames of the compiler thread's stack (this
/// iterator's and the bridge's `from_iter`); the impls of
/// benches/compile_time.py's crates nest 7 deep at most.
const NESTED_ITERATORS: usize = 16;

/// `"malformed token buffer at byte AT: WHAT"`.
#[cold]
fn malformed(at: usize, what: &str) -> String {
    format!("malformed token buffer at byte {at}: {what}")
}

const TRUNCATED: &str = "truncated record";

fn decode(bytes: &[u8], input: &[InputTree]) -> Result<TokenStream, String> {
    let (trees, records) = match bytes {
        [n0, n1, n2, n3, records @ ..] => (u32::from_le_bytes([*n0, *n1, *n2, *n3]), records),
        _ => return Err(malformed(0, "truncated tree count")),
    };
    let mut cursor = Cursor {
        rest: records,
        size: bytes.len(),
        input,
        // Room for the identifier records of a typical answer (about 13 in
        // the derives of benches/compile_time.py's crate), which growing from
        // empty would reallocate three times.
        kept: Vec::with_capacity(16),
        kept_literals: Vec::new(),
        call_site: Span::call_site(),
        fault: None,
        event: Event::End,
    };
    let hint = cursor.hint(trees);
    let stream = TokenStream::from_iter(Level { cursor: &mut cursor, depth: 0, hint });
    match cursor.fault {
        Some(fault) => Err(fault),
        None => Ok(stream),
    }
}

/// Why the last `Cursor::step` gave no tree.
#[derive(Clone, Copy)]
enum Event {
    /// A group opened, when the caller builds groups itself.
    Open(Delimiter, Span),
    /// The group's end.
    Close,
    /// No more records.
    End,
    /// A fault, now in `Cursor::fault`.
    Fault,
}

/// What one record of the answer is.
enum Record {
    /// A token, built.
    Tree(TokenTree),
    /// A group's start: its delimiter, span and the trees the engine says it
    /// holds.
    Open(Delimiter, Span, u32),
    /// A group's end.
    Close,
    /// No more records.
    End,
}

/// The little-endian u32 at the start of `bytes`, which holds four at least.
#[inline(always)]
fn u32_at(bytes: &[u8]) -> u32 {
    u32::from_le_bytes([bytes[0], bytes[1], bytes[2], bytes[3]])
}

/// The bytes after the tag that a record of tag `tag` holds before its text
/// (identifiers and literals: the text's length is their last four);
/// `None` for a byte that is no tag.
#[inline(always)]
fn fixed_size(tag: u8) -> Option<usize> {
    match tag {
        b'i' | b'g' => Some(9),
        b'l' => Some(8),
        b'p' => Some(6),
        b'c' | b'r' | b'R' => Some(4),
        b'e' => Some(0),
        _ => None,
    }
}

/// The wire being read (src/tokens/wire.h gives the format) and the first
/// fault found in it.
struct Cursor<'a> {
    /// The records not read yet.
    rest: &'a [u8],
    /// The whole wire's length, for the offsets in messages.
    size: usize,
    /// The input's trees by span id.
    input: &'a [InputTree],
    /// The identifiers built from the answer's identifier records, in order:
    /// its repeats name them by ordinal.
    kept: Vec<Ident>,
    /// The same for the literals of its literal records.
    kept_literals: Vec<Literal>,
    call_site: Span,
    fault: Option<String>,
    event: Event,
}

impl Cursor<'_> {
    /// `false` (no tree), after noting the fault.
    #[cold]
    fn fail(&mut self, fault: String) -> bool {
        if self.fault.is_none() {
            self.fault = Some(fault);
        }
        self.event = Event::Fault;
        false
    }

    /// `false` (no tree), after noting why.
    #[inline(always)]
    fn none(&mut self, event: Event) -> bool {
        self.event = event;
        false
    }

    /// Reads the next tree of the group being read at `depth` and hands it to
    /// `out`: `true` then, `false` at the group's end, at a fault, or (if not
    /// `nest`) at a group's start, with `event` saying which. With `nest`, a
    /// group's trees are read by a nested iterator, down to NESTED_ITERATORS
    /// levels, and the group comes back as one tree.
    #[inline(always)]
    fn step<F: FnMut(TokenTree)>(&mut self, depth: usize, nest: bool, out: &mut F) -> bool {
        match self.record(depth) {
            Ok(Record::Tree(tree)) => {
                out(tree);
                true
            }
            Ok(Record::Open(delimiter, span, trees)) => {
                if !nest {
                    return self.none(Event::Open(delimiter, span));
                }
                let stream = self.group_stream(depth + 1, trees);
                let mut group = Group::new(delimiter, stream);
                group.set_span(span);
                out(TokenTree::Group(group));
                true
            }
            Ok(Record::Close) => self.none(Event::Close),
            Ok(Record::End) => self.none(Event::End),
            Err(fault) => self.fail(fault),
        }
    }

    /// Reads and checks the next record of the group being read at `depth`
    /// and moves past it.
    fn record(&mut self, depth: usize) -> Result<Record, String> {
        let at = self.size - self.rest.len();
        let (tag, fields) = match self.rest {
            [tag, fields @ ..] => (*tag, fields),
            [] if depth > 0 => return Err(format!("the engine's output leaves {depth} group(s) open")),
            [] => return Ok(Record::End),
        };
        // Punctuation at the call site: a byte that is its character, 0x80
        // added when joint. `Punct::new` gives it the call site's span.
        if wire::is_punct_char(tag & 0x7F) {
            let spacing = if tag & 0x80 == 0 { Spacing::Alone } else { Spacing::Joint };
            self.rest = fields;
            return Ok(Record::Tree(TokenTree::Punct(Punct::new((tag & 0x7F) as char, spacing))));
        }
        let size = match fixed_size(tag) {
            Some(size) => size,
            None => return Err(malformed(at, "unknown tag")),
        };
        if fields.len() < size {
            return Err(malformed(at, TRUNCATED));
        }
        let (fixed, after) = fields.split_at(size);
        // Identifiers and literals: the text after the fixed fields.
        let (text, after) = match tag {
            b'i' | b'l' => {
                let len = u32_at(&fixed[size - 4..]) as usize;
                if after.len() < len {
                    return Err(malformed(at, TRUNCATED));
                }
                if len == 0 {
                    return Err(malformed(at, "empty token text"));
                }
                match std::str::from_utf8(&after[..len]) {
                    Ok(text) => (text, &after[len..]),
                    Err(_) => return Err(malformed(at, "token text is not UTF-8")),
                }
            }
            _ => ("", after),
        };
        let record = match tag {
            // A clone costs a fraction of building the same token from text.
            b'c' => {
                let tree = match self.input.get(u32_at(fixed) as usize) {
                    Some(InputTree::Ident(ident)) => TokenTree::Ident(ident.clone()),
                    Some(InputTree::Punct(punct)) => TokenTree::Punct(punct.clone()),
                    Some(InputTree::Literal(literal)) => TokenTree::Literal(literal.clone()),
                    Some(InputTree::Group(_)) | None => return Err(malformed(at, "copy of no input leaf")),
                };
                Record::Tree(tree)
            }
            b'r' => match self.kept.get(u32_at(fixed) as usize) {
                Some(ident) => Record::Tree(TokenTree::Ident(ident.clone())),
                None => return Err(malformed(at, "repeat of no identifier record")),
            },
            b'R' => match self.kept_literals.get(u32_at(fixed) as usize) {
                Some(literal) => Record::Tree(TokenTree::Literal(literal.clone())),
                None => return Err(malformed(at, "repeat of no literal record")),
            },
            b'i' => {
                let span = self.span(u32_at(&fixed[1..]))?;
                let ident = match fixed[0] {
                    0 => Ident::new(text, span),
                    1 => Ident::new_raw(text, span),
                    _ => return Err(malformed(at, "unknown identifier flags")),
                };
                self.kept.push(ident.clone());
                Record::Tree(TokenTree::Ident(ident))
            }
            b'l' => {
                let literal = literal(text, self.span(u32_at(fixed))?)?;
                self.kept_literals.push(literal.clone());
                Record::Tree(TokenTree::Literal(literal))
            }
            b'p' => {
                let spacing = match fixed[1] {
                    0 => Spacing::Alone,
                    1 => Spacing::Joint,
                    _ => return Err(malformed(at, "invalid spacing")),
                };
                if !wire::is_punct_char(fixed[0]) {
                    return Err(malformed(at, "invalid punctuation character"));
                }
                let mut punct = Punct::new(fixed[0] as char, spacing);
                punct.set_span(self.span(u32_at(&fixed[2..]))?);
                Record::Tree(TokenTree::Punct(punct))
            }
            b'g' => {
                let delimiter = match fixed[0] {
                    wire::PARENTHESIS => Delimiter::Parenthesis,
                    wire::BRACE => Delimiter::Brace,
                    wire::BRACKET => Delimiter::Bracket,
                    wire::NONE => Delimiter::None,
                    _ => return Err(malformed(at, "unknown delimiter")),
                };
                Record::Open(delimiter, self.span(u32_at(&fixed[1..]))?, u32_at(&fixed[5..]))
            }
            // b'e', the only tag left
            _ => {
                if depth == 0 {
                    return Err("the engine's output closes a group it never opened".to_owned());
                }
                Record::Close
            }
        };
        self.rest = after;
        Ok(record)
    }

    /// The span of span id `id`.
    fn span(&self, id: u32) -> Result<Span, String> {
        if id == wire::CALL_SITE {
            return Ok(self.call_site);
        }
        match self.input.get(id as usize) {
            Some(tree) => Ok(tree.span()),
            None => {
                let n = self.input.len();
                Err(format!("the engine used span id {id}, but the input has only {n} spans"))
            }
        }
    }

    /// The stream of the group just opened at `depth` (one more than the
    /// level it is in), up to its close; the engine said it holds `trees` at
    /// most.
    fn group_stream(&mut self, depth: usize, trees: u32) -> TokenStream {
        if depth >= NESTED_ITERATORS {
            return self.stacked(depth);
        }
        let hint = self.hint(trees);
        TokenStream::from_iter(Level { cursor: self, depth, hint })
    }

    /// The size hint for a list the engine said holds `trees` trees: no more
    /// than the records left could hold (every record is at least a
    /// byte), so that a wrong count cannot ask for a list out of proportion
    /// to the answer.
    fn hint(&self, trees: u32) -> usize {
        (trees as usize).min(self.rest.len())
    }

    /// The stream of the group just opened at `depth`, its own groups built
    /// bottom-up: the trees of all open groups share one list, each group its
    /// tail from `start`.
    #[cold]
    fn stacked(&mut self, depth: usize) -> TokenStream {
        struct Open {
            delimiter: Delimiter,
            span: Span,
            start: usize,
        }
        let mut trees: Vec<TokenTree> = Vec::new();
        let mut open: Vec<Open> = Vec::new();
        loop {
            if self.step(depth + open.len(), false, &mut |tree| trees.push(tree)) {
                continue;
            }
            match self.event {
                Event::Open(delimiter, span) => open.push(Open { delimiter, span, start: trees.len() }),
                Event::Close => match open.pop() {
                    Some(done) => {
                        let mut group = Group::new(done.delimiter, TokenStream::from_iter(trees.split_off(done.start)));
                        group.set_span(done.span);
                        trees.push(TokenTree::Group(group));
                    }
                    None => return TokenStream::from_iter(trees),
                },
                // The fault, the group left open included, is noted.
                Event::End | Event::Fault => return TokenStream::new(),
            }
        }
    }
}

/// The trees of one group (the whole output at depth 0), read as they are
/// asked for; `None` at the group's end or at a fault.
struct Level<'c, 'a> {
    cursor: &'c mut Cursor<'a>,
    depth: usize,
    /// How many trees the engine said the group holds (bounded by
    /// `Cursor::hint`): the bridge's `from_iter` sizes its list by it.
    hint: usize,
}

impl Iterator for Level<'_, '_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        let mut next = None;
        self.cursor.step(self.depth, true, &mut |tree| next = Some(tree));
        next
    }

    // The engine's count as the lower bound: the bridge's `from_iter` takes
    // it for the room it reserves; a wrong count costs no more than a wrong
    // reservation, which `Cursor::hint` caps.
    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.hint, None)
    }

    // The bridge's `from_iter` takes the trees by `for_each`: each tree goes
    // from `step` straight to its closure.
    fn for_each<F: FnMut(TokenTree)>(self, mut f: F) {
        while self.cursor.step(self.depth, true, &mut f) {}
    }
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
fn literal(text: &str, span: Span) -> Result<Literal, String> {
    let mut literal = match simple_literal(text) {
        Some(literal) => literal,
        None => match text.parse::<Literal>() {
            Ok(literal) => literal,
            Err(_) => return Err(format!("the engine produced the literal {text:?}, which is not one literal token")),
        },
    };
    literal.set_span(span);
    Ok(literal)
}

/// `0`, `17` (no leading zero, no suffix, below 2^64) or `"text"` (printable
/// ASCII but `"`, `\` and `'`), built by the constructors that give exactly
/// that text; `None` for every other literal.
fn simple_literal(text: &str) -> Option<Literal> {
    let b = text.as_bytes();
    if let [b'"', inner @ .., b'"'] = b {
        let plain = inner.iter().all(|&c| matches!(c, b' '..=b'~') && !matches!(c, b'"' | b'\\' | b'\''));
        return if plain { Some(Literal::string(&text[1..b.len() - 1])) } else { None };
    }
    match b {
        [b'1'..=b'9', ..] | [b'0'] if b.len() <= 19 && b.iter().all(u8::is_ascii_digit) => {
            text.parse().ok().map(Literal::u64_unsuffixed)
        }
        _ => None,
    }
}
