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
        match decode(self.wire.as_bytes(), &self.input) {
            Ok(stream) => stream,
            Err(fault) => panic!("fieldops internal error: {fault}"),
        }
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
    let stream = cursor.group_stream(0, trees);
    match cursor.fault {
        Some(fault) => Err(fault),
        None => Ok(stream),
    }
}

/// Why the last `Cursor::step` gave no tree.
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

/// The u32 of four little-endian bytes.
#[inline(always)]
fn le32(b0: u8, b1: u8, b2: u8, b3: u8) -> u32 {
    b0 as u32 | (b1 as u32) << 8 | (b2 as u32) << 16 | (b3 as u32) << 24
}

/// The text of `len` bytes at the start of `rest`, and what follows it.
#[inline(always)]
fn text_of(rest: &[u8], len: u32) -> Result<(&str, &[u8]), &'static str> {
    let len = len as usize;
    if rest.len() < len {
        return Err(TRUNCATED);
    }
    if len == 0 {
        return Err("empty token text");
    }
    match std::str::from_utf8(&rest[..len]) {
        Ok(text) => Ok((text, &rest[len..])),
        Err(_) => Err("token text is not UTF-8"),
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

impl<'a> Cursor<'a> {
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

    /// `false` (no tree), after noting that the record the cursor is at is
    /// malformed, and how.
    #[cold]
    fn malformed(&mut self, what: &str) -> bool {
        let at = self.size - self.rest.len();
        self.fail(malformed(at, what))
    }

    /// Hands `tree` to `out` and moves on to `after`, the wire after its
    /// record: `true`.
    #[inline(always)]
    fn emit<F: FnMut(TokenTree)>(&mut self, tree: TokenTree, after: &'a [u8], out: &mut F) -> bool {
        out(tree);
        self.rest = after;
        true
    }

    /// The span of span id `id`, `None` if the input has no such span.
    #[inline(always)]
    fn span(&self, id: u32) -> Option<Span> {
        if id == wire::CALL_SITE {
            Some(self.call_site)
        } else if (id as usize) < self.input.len() {
            Some(self.input[id as usize].span())
        } else {
            None
        }
    }

    /// The text of length `len` at the start of `rest`, the wire after it and
    /// the span of span id `id`: an identifier's or a literal's; `None` after
    /// noting the fault.
    #[inline(always)]
    fn text_and_span(&mut self, rest: &'a [u8], len: u32, id: u32) -> Option<(&'a str, &'a [u8], Span)> {
        let (text, after) = match text_of(rest, len) {
            Ok(read) => read,
            Err(what) => {
                self.malformed(what);
                return None;
            }
        };
        match self.span(id) {
            Some(span) => Some((text, after, span)),
            None => {
                self.no_span(id);
                None
            }
        }
    }

    /// `false` (no tree), after noting that the engine used span id `id`.
    #[cold]
    fn no_span(&mut self, id: u32) -> bool {
        let n = self.input.len();
        self.fail(format!("the engine used span id {id}, but the input has only {n} spans"))
    }

    /// Reads the next tree of the group being read at `depth`, checks and
    /// builds it and hands it to `out`: `true` then, `false` at the group's
    /// end, at a fault, or (at NESTED_ITERATORS levels or deeper, where
    /// `stacked` builds the groups) at a group's start, with `event` saying
    /// which. Above that depth, a group's trees are read by a nested
    /// iterator, and the group comes back as one tree. Each record's fixed fields are taken by one slice pattern
    /// after its tag; the cursor moves past a record only once it is good.
    #[inline(always)]
    fn step<F: FnMut(TokenTree)>(&mut self, depth: usize, out: &mut F) -> bool {
        match *self.rest {
            [tag, ref fields @ ..] => match tag {
                // A clone costs a fraction of building the same token from text.
                b'c' => match *fields {
                    [s0, s1, s2, s3, ref after @ ..] => {
                        let id = le32(s0, s1, s2, s3) as usize;
                        if id >= self.input.len() {
                            return self.malformed("copy of no input leaf");
                        }
                        let tree = match &self.input[id] {
                            InputTree::Ident(ident) => TokenTree::Ident(ident.clone()),
                            InputTree::Punct(punct) => TokenTree::Punct(punct.clone()),
                            InputTree::Literal(literal) => TokenTree::Literal(literal.clone()),
                            InputTree::Group(_) => return self.malformed("copy of no input leaf"),
                        };
                        self.emit(tree, after, out)
                    }
                    _ => self.malformed(TRUNCATED),
                },
                b'r' => match *fields {
                    [s0, s1, s2, s3, ref after @ ..] => {
                        let slot = le32(s0, s1, s2, s3) as usize;
                        let kept: &[Ident] = &self.kept;
                        if slot >= kept.len() {
                            return self.malformed("repeat of no identifier record");
                        }
                        let tree = TokenTree::Ident(kept[slot].clone());
                        self.emit(tree, after, out)
                    }
                    _ => self.malformed(TRUNCATED),
                },
                b'i' => match *fields {
                    [flags, s0, s1, s2, s3, l0, l1, l2, l3, ref rest @ ..] => {
                        let (text, after, span) =
                            match self.text_and_span(rest, le32(l0, l1, l2, l3), le32(s0, s1, s2, s3)) {
                                Some(read) => read,
                                None => return false,
                            };
                        let ident = match flags {
                            0 => Ident::new(text, span),
                            1 => Ident::new_raw(text, span),
                            _ => return self.malformed("unknown identifier flags"),
                        };
                        self.kept.push(ident.clone());
                        self.emit(TokenTree::Ident(ident), after, out)
                    }
                    _ => self.malformed(TRUNCATED),
                },
                b'g' => match *fields {
                    [delimiter, s0, s1, s2, s3, n0, n1, n2, n3, ref after @ ..] => {
                        let delimiter = match delimiter {
                            wire::PARENTHESIS => Delimiter::Parenthesis,
                            wire::BRACE => Delimiter::Brace,
                            wire::BRACKET => Delimiter::Bracket,
                            wire::NONE => Delimiter::None,
                            _ => return self.malformed("unknown delimiter"),
                        };
                        let id = le32(s0, s1, s2, s3);
                        let span = match self.span(id) {
                            Some(span) => span,
                            None => return self.no_span(id),
                        };
                        self.rest = after;
                        if depth >= NESTED_ITERATORS {
                            return self.none(Event::Open(delimiter, span));
                        }
                        let stream = self.group_stream(depth + 1, le32(n0, n1, n2, n3));
                        let mut group = Group::new(delimiter, stream);
                        group.set_span(span);
                        out(TokenTree::Group(group));
                        true
                    }
                    _ => self.malformed(TRUNCATED),
                },
                b'e' => {
                    if depth == 0 {
                        return self.fail("the engine's output closes a group it never opened".to_owned());
                    }
                    self.rest = fields;
                    self.none(Event::Close)
                }
                b'p' => match *fields {
                    [ch, spacing, s0, s1, s2, s3, ref after @ ..] => {
                        let spacing = match spacing {
                            0 => Spacing::Alone,
                            1 => Spacing::Joint,
                            _ => return self.malformed("invalid spacing"),
                        };
                        if !wire::is_punct_char(ch) {
                            return self.malformed("invalid punctuation character");
                        }
                        let id = le32(s0, s1, s2, s3);
                        let span = match self.span(id) {
                            Some(span) => span,
                            None => return self.no_span(id),
                        };
                        let mut punct = Punct::new(ch as char, spacing);
                        punct.set_span(span);
                        self.emit(TokenTree::Punct(punct), after, out)
                    }
                    _ => self.malformed(TRUNCATED),
                },
                b'l' => match *fields {
                    [s0, s1, s2, s3, l0, l1, l2, l3, ref rest @ ..] => {
                        let (text, after, span) =
                            match self.text_and_span(rest, le32(l0, l1, l2, l3), le32(s0, s1, s2, s3)) {
                                Some(read) => read,
                                None => return false,
                            };
                        match literal(text, span) {
                            Ok(literal) => {
                                self.kept_literals.push(literal.clone());
                                self.emit(TokenTree::Literal(literal), after, out)
                            }
                            Err(fault) => self.fail(fault),
                        }
                    }
                    _ => self.malformed(TRUNCATED),
                },
                b'R' => match *fields {
                    [s0, s1, s2, s3, ref after @ ..] => match self.kept_literals.get(le32(s0, s1, s2, s3) as usize) {
                        Some(literal) => {
                            let tree = TokenTree::Literal(literal.clone());
                            self.emit(tree, after, out)
                        }
                        None => self.malformed("repeat of no literal record"),
                    },
                    _ => self.malformed(TRUNCATED),
                },
                // Punctuation at the call site: a byte that is its character, 0x80
                // added when joint. `Punct::new` gives it the call site's span.
                _ if wire::is_punct_char(tag & 0x7F) => {
                    let spacing = if tag < 0x80 { Spacing::Alone } else { Spacing::Joint };
                    self.emit(TokenTree::Punct(Punct::new((tag & 0x7F) as char, spacing)), fields, out)
                }
                _ => self.malformed("unknown tag"),
            },
            [] if depth > 0 => self.fail(format!("the engine's output leaves {depth} group(s) open")),
            [] => self.none(Event::End),
        }
    }

    /// The stream of the group just opened at `depth` (one more than the
    /// level it is in), up to its close, or at depth 0 the answer's top
    /// level, up to its end; the engine said it holds `trees` at most.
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
    /// bottom-up. The trees between two group records are read as one run,
    /// by the same iterator as a group's trees (stopping at the next group's
    /// start); the streams of all open groups share one list of runs and
    /// finished groups, each group its tail from `start`.
    #[cold]
    fn stacked(&mut self, depth: usize) -> TokenStream {
        struct Open {
            delimiter: Delimiter,
            span: Span,
            start: usize,
        }
        let mut parts: Vec<TokenStream> = Vec::new();
        let mut open: Vec<Open> = Vec::new();
        loop {
            parts.push(TokenStream::from_iter(Level { cursor: self, depth: depth + open.len(), hint: 0 }));
            match self.event {
                Event::Open(delimiter, span) => open.push(Open { delimiter, span, start: parts.len() }),
                Event::Close => match open.pop() {
                    Some(done) => {
                        let mut group = Group::new(done.delimiter, TokenStream::from_iter(parts.split_off(done.start)));
                        group.set_span(done.span);
                        parts.push(TokenStream::from(TokenTree::Group(group)));
                    }
                    None => return TokenStream::from_iter(parts),
                },
                // The fault, the group left open included, is noted.
                Event::End | Event::Fault => return TokenStream::new(),
            }
        }
    }
}

/// The trees of one group (the whole output at depth 0), read as they are
/// asked for; `None` at the group's end or at a fault, and, at
/// NESTED_ITERATORS levels or deeper, at the start of a group inside it.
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
        self.cursor.step(self.depth, &mut |tree| next = Some(tree));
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
        while self.cursor.step(self.depth, &mut f) {}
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
/// ASCII but `"`, `\\` and `'`), built by the constructors that give exactly
/// that text; `None` for every other literal.
fn simple_literal(text: &str) -> Option<Literal> {
    let b = text.as_bytes();
    if let [b'"', inner @ .., b'"'] = b {
        let mut rest = inner;
        while let [c, ref more @ ..] = *rest {
            if !matches!(c, b' '..=b'~') || matches!(c, b'"' | b'\\' | b'\'') {
                return None;
            }
            rest = more;
        }
        return Some(Literal::string(&text[1..b.len() - 1]));
    }
    if b.is_empty() || b.len() > 19 || (b[0] == b'0' && b.len() > 1) {
        return None;
    }
    let mut value: u64 = 0;
    let mut rest = b;
    while let [c, ref more @ ..] = *rest {
        if !c.is_ascii_digit() {
            return None;
        }
        value = value * 10 + (c - b'0') as u64;
        rest = more;
    }
    Some(Literal::u64_unsuffixed(value))
}
