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
/// iterator's, some 4 KiB unoptimised, or for a group of one tree
/// `Cursor::one_tree_stream`'s, some 8 KiB, and the bridge's `from_iter`);
/// the impls of benches/compile_time.py's crates nest 7 deep at most.
const NESTED_ITERATORS: usize = 16;

/// `"malformed token buffer at byte AT: WHAT"`.
#[cold]
fn malformed(at: usize, what: &str) -> String {
    format!("malformed token buffer at byte {at}: {what}")
}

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

/// The wire being read (src/bridge/wire.rs gives the format) and the first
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

    // Reads the next tree of the group being read at `depth`, checks and
    // builds it and hands it to `out`: `true` then, `false` at the group's
    // end, at a fault, or (if not `nest`) at a group's start, with `event`
    // saying which. With `nest`, a group's trees are read by a nested
    // iterator, down to NESTED_ITERATORS levels, and the group comes back as
    // one tree.
    //
    // It runs for every token of every expansion, and a proc-macro is built
    // unoptimised in a dev build, where every helper, iterator or `Result`
    // is a call and a copy: so one slice pattern takes a record's fixed
    // fields after a single length check (indexing would check every byte's
    // bounds and offset arithmetic), by value (a binding by reference is an
    // address to store, and each use a load more); the token is built in the
    // same arm and goes to `out` from there (no `Option` to wrap and unwrap),
    // and the rest of the wire is what the pattern leaves (taking it by
    // offset would be an indexing call).
    #[inline(always)]
    fn step<F: FnMut(TokenTree)>(&mut self, depth: usize, nest: bool, out: &mut F) -> bool {
        const TRUNCATED: &str = "truncated record";
        let record: &[u8] = self.rest;
        // Where the record starts, for messages.
        macro_rules! at {
            () => {
                self.size - record.len()
            };
        }
        macro_rules! u32_of {
            ($b0:expr, $b1:expr, $b2:expr, $b3:expr) => {
                $b0 as u32 | ($b1 as u32) << 8 | ($b2 as u32) << 16 | ($b3 as u32) << 24
            };
        }
        macro_rules! span_of {
            ($s0:expr, $s1:expr, $s2:expr, $s3:expr) => {{
                let id = u32_of!($s0, $s1, $s2, $s3);
                if id == wire::CALL_SITE {
                    self.call_site
                } else if (id as usize) < self.input.len() {
                    self.input[id as usize].span()
                } else {
                    let n = self.input.len();
                    return self.fail(format!("the engine used span id {id}, but the input has only {n} spans"));
                }
            }};
        }
        // The text of the length in `l0..l3` at the start of `rest`, and
        // what follows it.
        macro_rules! text_of {
            ($rest:expr, $l0:expr, $l1:expr, $l2:expr, $l3:expr) => {{
                let (rest, len): (&[u8], usize) = ($rest, u32_of!($l0, $l1, $l2, $l3) as usize);
                if rest.len() < len {
                    return self.fail(malformed(at!(), TRUNCATED));
                }
                if len == 0 {
                    return self.fail(malformed(at!(), "empty token text"));
                }
                // Two index operations: split_at costs several calls more
                // unoptimised.
                match std::str::from_utf8(&rest[..len]) {
                    Ok(text) => (text, &rest[len..]),
                    Err(_) => return self.fail(malformed(at!(), "token text is not UTF-8")),
                }
            }};
        }
        // Hands `tree` to `out` and moves past the record, `after` being the
        // wire after it.
        macro_rules! emit {
            ($tree:expr, $after:expr) => {{
                out($tree);
                self.rest = $after;
                true
            }};
        }
        // The tree of a punctuation record's fields (`$span` is evaluated
        // after the checks), and the wire after it.
        macro_rules! punct {
            ($ch:expr, $spacing:expr, $span:expr, $after:expr) => {{
                let spacing = match $spacing {
                    0 => Spacing::Alone,
                    1 => Spacing::Joint,
                    _ => return self.fail(malformed(at!(), "invalid spacing")),
                };
                if !wire::is_punct_char($ch) {
                    return self.fail(malformed(at!(), "invalid punctuation character"));
                }
                let mut punct = Punct::new($ch as char, spacing);
                punct.set_span($span);
                emit!(TokenTree::Punct(punct), $after)
            }};
        }
        // Punctuation at the call site, a byte that is its character (0x80
        // added when joint): most of an answer's records. `Punct::new` gives
        // it the call site's span.
        macro_rules! call_site_punct {
            ($ch:expr, $spacing:expr, $after:expr) => {
                emit!(TokenTree::Punct(Punct::new($ch as char, $spacing)), $after)
            };
        }
        macro_rules! truncated {
            () => {
                self.fail(malformed(at!(), TRUNCATED))
            };
        }
        // The tag picks the arm by one jump table; each arm's slice pattern
        // then takes the fields after one length check (a pattern of tag and
        // fields together would test the lengths of the records one by one
        // before the tag).
        match *record {
            [tag, ref fields @ ..] => match tag {
                wire::punct_char!() => call_site_punct!(tag, Spacing::Alone, fields),
                // A clone costs a fraction of building the same token from text.
                b'c' => match *fields {
                    [s0, s1, s2, s3, ref after @ ..] => {
                        let id = u32_of!(s0, s1, s2, s3) as usize;
                        // Indexing a slice is no call, where `get` is two.
                        if id >= self.input.len() {
                            return self.fail(malformed(at!(), "copy of no input leaf"));
                        }
                        let tree = match &self.input[id] {
                            InputTree::Ident(ident) => TokenTree::Ident(ident.clone()),
                            InputTree::Punct(punct) => TokenTree::Punct(punct.clone()),
                            InputTree::Literal(literal) => TokenTree::Literal(literal.clone()),
                            InputTree::Group(_) => return self.fail(malformed(at!(), "copy of no input leaf")),
                        };
                        emit!(tree, after)
                    }
                    _ => truncated!(),
                },
                b'r' => match *fields {
                    [s0, s1, s2, s3, ref after @ ..] => {
                        let slot = u32_of!(s0, s1, s2, s3) as usize;
                        // As a slice: its length and indexing take no call,
                        // where the `Vec`'s are one each.
                        let kept: &[Ident] = &self.kept;
                        if slot >= kept.len() {
                            return self.fail(malformed(at!(), "repeat of no identifier record"));
                        }
                        let ident = kept[slot].clone();
                        emit!(TokenTree::Ident(ident), after)
                    }
                    _ => truncated!(),
                },
                b'i' => match *fields {
                    [flags, s0, s1, s2, s3, l0, l1, l2, l3, ref rest @ ..] => {
                        let (text, after) = text_of!(rest, l0, l1, l2, l3);
                        let span = span_of!(s0, s1, s2, s3);
                        let ident = match flags {
                            0 => Ident::new(text, span),
                            1 => Ident::new_raw(text, span),
                            _ => return self.fail(malformed(at!(), "unknown identifier flags")),
                        };
                        self.kept.push(ident.clone());
                        emit!(TokenTree::Ident(ident), after)
                    }
                    _ => truncated!(),
                },
                b'g' => match *fields {
                    [delimiter, s0, s1, s2, s3, n0, n1, n2, n3, ref after @ ..] => {
                        let delimiter = match delimiter {
                            wire::PARENTHESIS => Delimiter::Parenthesis,
                            wire::BRACE => Delimiter::Brace,
                            wire::BRACKET => Delimiter::Bracket,
                            wire::NONE => Delimiter::None,
                            _ => return self.fail(malformed(at!(), "unknown delimiter")),
                        };
                        let span = span_of!(s0, s1, s2, s3);
                        self.rest = after;
                        if !nest {
                            return self.none(Event::Open(delimiter, span));
                        }
                        let stream = self.group_stream(depth + 1, u32_of!(n0, n1, n2, n3));
                        let mut group = Group::new(delimiter, stream);
                        group.set_span(span);
                        out(TokenTree::Group(group));
                        true
                    }
                    _ => truncated!(),
                },
                b'e' => {
                    self.rest = fields;
                    if depth == 0 {
                        return self.fail("the engine's output closes a group it never opened".to_owned());
                    }
                    self.none(Event::Close)
                }
                b'p' => match *fields {
                    [ch, spacing, s0, s1, s2, s3, ref after @ ..] => {
                        punct!(ch, spacing, span_of!(s0, s1, s2, s3), after)
                    }
                    _ => truncated!(),
                },
                // Rare: a call of its own.
                b'l' => match *fields {
                    [s0, s1, s2, s3, l0, l1, l2, l3, ref rest @ ..] => {
                        let (text, after) = text_of!(rest, l0, l1, l2, l3);
                        match literal(text, span_of!(s0, s1, s2, s3)) {
                            Ok(literal) => {
                                self.kept_literals.push(literal.clone());
                                emit!(TokenTree::Literal(literal), after)
                            }
                            Err(fault) => self.fail(fault),
                        }
                    }
                    _ => truncated!(),
                },
                b'R' => match *fields {
                    [s0, s1, s2, s3, ref after @ ..] => {
                        let ordinal = u32_of!(s0, s1, s2, s3) as usize;
                        let literal = match self.kept_literals.get(ordinal) {
                            Some(literal) => literal.clone(),
                            None => return self.fail(malformed(at!(), "repeat of no literal record")),
                        };
                        emit!(TokenTree::Literal(literal), after)
                    }
                    _ => truncated!(),
                },
                joint @ wire::joint_punct_char!() => call_site_punct!(joint & 0x7F, Spacing::Joint, fields),
                _ => self.fail(malformed(at!(), "unknown tag")),
            },
            [] => {
                if depth > 0 {
                    return self.fail(format!("the engine's output leaves {depth} group(s) open"));
                }
                self.none(Event::End)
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
        if trees == 1 {
            return self.one_tree_stream(depth);
        }
        let hint = self.hint(trees);
        TokenStream::from_iter(Level { cursor: self, depth, hint })
    }

    /// The stream of the group just opened at `depth`, which the engine said
    /// holds one tree (`#[inline]`'s brackets, say): `TokenStream::from` that
    /// tree is one message to the compiler, where `from_iter` also allocates,
    /// sends and frees a list. Should more trees follow, the group gets them
    /// all the same.
    fn one_tree_stream(&mut self, depth: usize) -> TokenStream {
        let mut first = None;
        // No tree: the group is empty after all, or the fault is noted.
        if !self.step(depth, true, &mut |tree| first = Some(tree)) {
            return TokenStream::new();
        }
        let mut second = None;
        let more = self.step(depth, true, &mut |tree| second = Some(tree));
        match (first, second) {
            (Some(first), None) if !more => TokenStream::from(first),
            (Some(first), Some(second)) => {
                let mut trees = vec![first, second];
                trees.extend(Level { cursor: self, depth, hint: 0 });
                TokenStream::from_iter(trees)
            }
            // `step` hands over a tree exactly when it returns `true`.
            _ => TokenStream::new(),
        }
    }

    /// The size hint for a list the engine said holds `trees` trees: no more
    /// than the records left could hold (every record is at least a
    /// byte), so that a wrong count cannot ask for a list out of proportion
    /// to the answer.
    #[inline(always)]
    fn hint(&self, trees: u32) -> usize {
        let most = self.rest.len();
        if (trees as usize) < most {
            trees as usize
        } else {
            most
        }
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

    // The bridge's `from_iter` takes the trees by `for_each`: stepping here
    // hands each tree straight to its closure, without the `fold` and the
    // closure around it that the default `for_each` costs per tree.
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
/// that text; `None` for every other literal. Plain comparisons rather than
/// range helpers: proc-macros are built unoptimised, where each helper is a call.
#[allow(clippy::manual_range_contains)]
fn simple_literal(text: &str) -> Option<Literal> {
    let b = text.as_bytes();
    let n = b.len();
    // The bytes are walked by slice patterns: unoptimised, indexing checks
    // each byte's bounds and offset arithmetic.
    if let [b'"', inner @ .., b'"'] = b {
        let mut rest = inner;
        while let [c, more @ ..] = rest {
            let c = *c;
            if c < b' ' || c > b'~' || c == b'"' || c == b'\\' || c == b'\'' {
                return None;
            }
            rest = more;
        }
        return Some(Literal::string(&text[1..n - 1]));
    }
    if n == 0 || n > 19 || (b[0] == b'0' && n > 1) {
        return None;
    }
    let mut value: u64 = 0;
    let mut rest = b;
    while let [c, more @ ..] = rest {
        let c = *c;
        if c < b'0' || c > b'9' {
            return None;
        }
        value = value * 10 + (c - b'0') as u64;
        rest = more;
    }
    Some(Literal::u64_unsuffixed(value))
}
