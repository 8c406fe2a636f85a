//! The byte format of token streams between this crate and the engine
//! (src/tokens/wire.h). Both directions are sequences of these records,
//! integers little-endian; the engine's answer (below) adds records and tree
//! counts.
//!
//! ```text
//! 'i' flags:u8 span:u32 len:u32 text   identifier (flags bit 0: raw, `r#` not in text)
//! 'p' char:u8 spacing:u8 span:u32      punctuation (spacing 0 alone, 1 joint)
//! 'l' span:u32 len:u32 text            literal, its source text
//! 'g' delim:u8 span:u32                group start (0 ( ), 1 { }, 2 [ ], 3 invisible)
//! 'e'                                  group end
//! ```
//!
//! The engine's answer may also clone trees this side already holds:
//!
//! ```text
//! 'c' span:u32                         the input's leaf of that span id
//! 'r' ordinal:u32                      the identifier of the answer's identifier
//!                                      record of that ordinal (the first is 0)
//! 'R' ordinal:u32                      the literal of the answer's literal record
//!                                      of that ordinal
//! ```
//!
//! and it writes punctuation at the call site as one byte, without a tag:
//!
//! ```text
//! char                                 punctuation at the call site, alone
//! char + 0x80                          the same, joint
//! ```
//!
//! An answer starts with the number of trees at its top level (u32), and
//! its group records end with the number of trees in the group, so that
//! each list is sized once:
//!
//! ```text
//! 'g' delim:u8 span:u32 trees:u32      group start, in an answer
//! ```
//!
//! This module knows bytes only, no `proc_macro` types, so it is tested
//! outside a macro expansion.

use std::fmt;

/// The span id of tokens the engine made up: they get `Span::call_site()`.
pub(crate) const CALL_SITE: u32 = u32::MAX;

pub(crate) const PARENTHESIS: u8 = 0;
pub(crate) const BRACE: u8 = 1;
pub(crate) const BRACKET: u8 = 2;
pub(crate) const NONE: u8 = 3;

/// Builds a wire buffer.
///
/// The bytes live in a boxed slice kept longer than what is written: indexing
/// a `Box<[u8]>` is a plain memory access even unoptimised, where every `Vec`
/// method (`push`, `extend_from_slice`) is a call chain with its debug checks.
/// The proc-macro is built with the user's profile, unoptimised in a dev build,
/// and this runs for every token.
pub(crate) struct Writer {
    buf: Box<[u8]>,
    len: usize,
}

impl Default for Writer {
    fn default() -> Writer {
        Writer::with_capacity(1024)
    }
}

/// Stores `v` little-endian in the four bytes `b0..b3` (`&mut u8`s bound by
/// a slice pattern: unoptimised, indexing each byte would check its bounds and
/// offset arithmetic).
macro_rules! store32 {
    ($b0:expr, $b1:expr, $b2:expr, $b3:expr, $v:expr) => {{
        let v = $v;
        *$b0 = v as u8;
        *$b1 = (v >> 8) as u8;
        *$b2 = (v >> 16) as u8;
        *$b3 = (v >> 24) as u8;
    }};
}

/// Stores `v` little-endian at `b[at..at + 4]`, which the caller made room for.
macro_rules! put32 {
    ($b:expr, $at:expr, $v:expr) => {{
        match &mut $b[$at..] {
            [b0, b1, b2, b3, ..] => store32!(b0, b1, b2, b3, $v),
            _ => unreachable!("no room for a u32 the record's size counted"),
        }
    }};
}

impl Writer {
    pub(crate) fn with_capacity(capacity: usize) -> Writer {
        Writer { buf: vec![0; capacity].into_boxed_slice(), len: 0 }
    }

    #[cfg(test)]
    pub(crate) fn ident(&mut self, raw: bool, span: u32, text: &str) {
        let at = self.header(b'i', 10);
        self.buf[at + 1] = raw as u8;
        put32!(self.buf, at + 2, span);
        self.text(text);
    }

    /// An identifier record with the text `ident` displays as (the proc_macro
    /// `Ident` has no other way to give it): written straight into the buffer,
    /// and a leading `r#` becomes the raw flag. The text goes first, after
    /// room for the header, which one slice pattern then fills in, the text's
    /// length and flag included.
    #[inline(always)]
    pub(crate) fn ident_displayed<T: fmt::Display>(&mut self, span: u32, ident: &T) {
        let at = self.room(10);
        self.len = at + 10;
        self.displayed(ident);
        let n = self.len - (at + 10);
        if n > u32::MAX as usize {
            panic!("fieldops: a token of {n} bytes does not fit the wire format");
        }
        let raw = match &mut self.buf[at..] {
            [tag, flags, s0, s1, s2, s3, l0, l1, l2, l3, text @ ..] => {
                let raw = n > 2 && matches!(text, [b'r', b'#', ..]);
                *tag = b'i';
                *flags = raw as u8;
                store32!(s0, s1, s2, s3, span);
                store32!(l0, l1, l2, l3, if raw { n - 2 } else { n } as u32);
                raw
            }
            _ => unreachable!("no room for the record just made room for"),
        };
        if raw {
            let b = &mut self.buf;
            let mut i = at + 12;
            while i < self.len {
                b[i - 2] = b[i];
                i += 1;
            }
            self.len -= 2;
        }
    }

    #[inline(always)]
    pub(crate) fn punct(&mut self, ch: u8, joint: bool, span: u32) {
        let at = self.room(7);
        match &mut self.buf[at..] {
            [tag, c, spacing, s0, s1, s2, s3, ..] => {
                *tag = b'p';
                *c = ch;
                *spacing = joint as u8;
                store32!(s0, s1, s2, s3, span);
            }
            _ => unreachable!("no room for the record just made room for"),
        }
        self.len = at + 7;
    }

    #[cfg(test)]
    pub(crate) fn literal(&mut self, span: u32, text: &str) {
        let at = self.header(b'l', 9);
        put32!(self.buf, at + 1, span);
        self.text(text);
    }

    /// A literal record with the text `literal` displays as, its source text.
    pub(crate) fn literal_displayed<T: fmt::Display>(&mut self, span: u32, literal: &T) {
        let at = self.header(b'l', 9);
        put32!(self.buf, at + 1, span);
        self.displayed(literal);
        self.text_length(at + 5);
    }

    #[inline(always)]
    pub(crate) fn group(&mut self, delimiter: u8, span: u32) {
        let at = self.room(6);
        match &mut self.buf[at..] {
            [tag, d, s0, s1, s2, s3, ..] => {
                *tag = b'g';
                *d = delimiter;
                store32!(s0, s1, s2, s3, span);
            }
            _ => unreachable!("no room for the record just made room for"),
        }
        self.len = at + 6;
    }

    #[inline(always)]
    pub(crate) fn end(&mut self) {
        self.header(b'e', 1);
    }

    pub(crate) fn into_bytes(self) -> Vec<u8> {
        let mut bytes = self.buf.into_vec();
        bytes.truncate(self.len);
        bytes
    }

    /// Makes room for `size` more bytes; returns where they start.
    #[inline(always)]
    fn room(&mut self, size: usize) -> usize {
        let at = self.len;
        if self.buf.len() - at < size {
            self.grow(size);
        }
        at
    }

    /// Makes room for a record of `size` bytes (a text's length field
    /// included, the text not) with tag `tag`; returns its offset.
    #[inline(always)]
    fn header(&mut self, tag: u8, size: usize) -> usize {
        let at = self.room(size);
        self.buf[at] = tag;
        self.len = at + size;
        at
    }

    /// Appends the text with its length before it (the length field is the
    /// last `4` bytes of the header just written).
    #[cfg(test)]
    fn text(&mut self, text: &str) {
        self.append(text.as_bytes());
        self.text_length(self.len - text.len() - 4);
    }

    /// Writes what `value` displays as at the end of the buffer: by
    /// `fmt::write` itself (`write_fmt` is two calls more on the way to it),
    /// with `T`'s own `fmt` as the argument's (a `&dyn Display` would add
    /// the forwarding `fmt` of a reference).
    #[inline(always)]
    fn displayed<T: fmt::Display>(&mut self, value: &T) {
        // A match, where `is_err` would be a call.
        match fmt::write(self, format_args!("{}", *value)) {
            Ok(()) => {}
            Err(_) => panic!("a Display implementation returned an error unexpectedly"),
        }
    }

    /// Fills in the length field at `at` with the length of the text after it.
    #[inline(always)]
    fn text_length(&mut self, at: usize) {
        let n = self.len - (at + 4);
        if n > u32::MAX as usize {
            panic!("fieldops: a token of {n} bytes does not fit the wire format");
        }
        put32!(self.buf, at, n as u32);
    }

    /// One checked copy: unoptimised, `copy_from_slice` is a length check and
    /// a memcpy, where a byte loop costs some thirty instructions a byte in
    /// bounds and overflow checks (rustc 1.95, a dev build).
    #[inline(always)]
    fn append(&mut self, bytes: &[u8]) {
        let n = bytes.len();
        let at = self.room(n);
        self.buf[at..at + n].copy_from_slice(bytes);
        self.len = at + n;
    }

    #[cold]
    fn grow(&mut self, more: usize) {
        let needed = self.len.checked_add(more).expect("fieldops: the wire buffer outgrew memory");
        // Twice the room, or what a long text needs and an eighth more: a
        // literal is displayed in parts (quotes, text, suffix), and the parts
        // after a long text then fit without doubling past it.
        let capacity = needed.saturating_add(needed / 8).max(self.buf.len().saturating_mul(2)).max(64);
        let mut buf = vec![0; capacity].into_boxed_slice();
        buf[..self.len].copy_from_slice(&self.buf[..self.len]);
        self.buf = buf;
    }
}

impl fmt::Write for Writer {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        self.append(s.as_bytes());
        Ok(())
    }
}

/// One record, borrowing its text from the buffer: what the tests read the
/// engine's answers as (the derive's own decoder builds tokens straight from
/// the bytes, src/bridge/decode.rs).
#[cfg(test)]
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub(crate) enum Record<'a> {
    Ident {
        raw: bool,
        span: u32,
        text: &'a str,
    },
    Punct {
        ch: u8,
        joint: bool,
        span: u32,
    },
    Literal {
        span: u32,
        text: &'a str,
    },
    /// `trees`: in an answer, how many trees the group holds.
    Group {
        delimiter: u8,
        span: u32,
        trees: Option<u32>,
    },
    End,
    /// A clone of the input's tree of span id `span`.
    Copy {
        span: u32,
    },
    /// A clone of the identifier of the answer's identifier record `slot`.
    Repeat {
        slot: u32,
    },
    /// A clone of the literal of the answer's literal record `slot`.
    RepeatLiteral {
        slot: u32,
    },
}

/// Reads records one at a time, checking every tag, flag and length, as the
/// derive's decoder does. Nesting is the caller's business: the reader never
/// recurses.
#[cfg(test)]
pub(crate) struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
    answer: bool,
}

#[cfg(test)]
impl<'a> Reader<'a> {
    pub(crate) fn new(bytes: &'a [u8]) -> Reader<'a> {
        Reader { bytes, pos: 0, answer: false }
    }

    /// A reader of the engine's answer, and the number of trees at its top
    /// level.
    pub(crate) fn answer(bytes: &'a [u8]) -> Result<(Reader<'a>, u32), String> {
        match bytes {
            [n0, n1, n2, n3, ..] => {
                Ok((Reader { bytes, pos: 4, answer: true }, u32::from_le_bytes([*n0, *n1, *n2, *n3])))
            }
            _ => Err("malformed token buffer at byte 0: truncated tree count".to_owned()),
        }
    }

    /// The next record, `None` at the end, or what is wrong with the bytes.
    pub(crate) fn next(&mut self) -> Result<Option<Record<'a>>, String> {
        let start = self.pos;
        if start >= self.bytes.len() {
            return Ok(None);
        }
        match self.record(start) {
            Ok(record) => Ok(Some(record)),
            Err(what) => Err(format!("malformed token buffer at byte {start}: {what}")),
        }
    }

    fn record(&mut self, start: usize) -> Result<Record<'a>, &'static str> {
        const TRUNCATED: &str = "truncated record";
        macro_rules! u32_of {
            ($b0:expr, $b1:expr, $b2:expr, $b3:expr) => {
                *$b0 as u32 | (*$b1 as u32) << 8 | (*$b2 as u32) << 16 | (*$b3 as u32) << 24
            };
        }
        // The text of `len` bytes at the start of `rest`, or why it is none;
        // moves past it.
        macro_rules! text {
            ($rest:expr, $len:expr, $at:expr) => {{
                let (rest, len): (&'a [u8], usize) = ($rest, $len);
                if rest.len() < len {
                    return Err(TRUNCATED);
                }
                self.pos = $at + len;
                if len == 0 {
                    Err("empty token text")
                } else {
                    match std::str::from_utf8(&rest[..len]) {
                        Ok(text) => Ok(text),
                        Err(_) => Err("token text is not UTF-8"),
                    }
                }
            }};
        }
        let punct = |ch: u8, spacing: u8, span: u32| {
            if spacing > 1 {
                Err("invalid spacing")
            } else if !is_punct_char(ch) {
                Err("invalid punctuation character")
            } else {
                Ok(Record::Punct { ch, joint: spacing == 1, span })
            }
        };
        let record: &'a [u8] = &self.bytes[start..];
        match record {
            [b'p', ch, spacing, s0, s1, s2, s3, ..] => {
                self.pos = start + 7;
                punct(*ch, *spacing, u32_of!(s0, s1, s2, s3))
            }
            [tag, ..] if self.answer && is_punct_char(tag & 0x7F) => {
                self.pos = start + 1;
                Ok(Record::Punct { ch: tag & 0x7F, joint: tag & 0x80 != 0, span: CALL_SITE })
            }
            [b'i', flags, s0, s1, s2, s3, l0, l1, l2, l3, rest @ ..] => {
                let text = text!(rest, u32_of!(l0, l1, l2, l3) as usize, start + 10);
                if *flags > 1 {
                    return Err("unknown identifier flags");
                }
                match text {
                    Ok(text) => Ok(Record::Ident { raw: *flags == 1, span: u32_of!(s0, s1, s2, s3), text }),
                    Err(what) => Err(what),
                }
            }
            [b'l', s0, s1, s2, s3, l0, l1, l2, l3, rest @ ..] => {
                match text!(rest, u32_of!(l0, l1, l2, l3) as usize, start + 9) {
                    Ok(text) => Ok(Record::Literal { span: u32_of!(s0, s1, s2, s3), text }),
                    Err(what) => Err(what),
                }
            }
            [b'g', delimiter, s0, s1, s2, s3, rest @ ..] => {
                let trees = match (self.answer, rest) {
                    (false, _) => None,
                    (true, [n0, n1, n2, n3, ..]) => Some(u32_of!(n0, n1, n2, n3)),
                    (true, _) => return Err(TRUNCATED),
                };
                self.pos = start + if self.answer { 10 } else { 6 };
                if *delimiter > NONE {
                    return Err("unknown delimiter");
                }
                Ok(Record::Group { delimiter: *delimiter, span: u32_of!(s0, s1, s2, s3), trees })
            }
            [b'e', ..] => {
                self.pos = start + 1;
                Ok(Record::End)
            }
            [b'c', s0, s1, s2, s3, ..] => {
                self.pos = start + 5;
                Ok(Record::Copy { span: u32_of!(s0, s1, s2, s3) })
            }
            [b'r', s0, s1, s2, s3, ..] => {
                self.pos = start + 5;
                Ok(Record::Repeat { slot: u32_of!(s0, s1, s2, s3) })
            }
            [b'R', s0, s1, s2, s3, ..] => {
                self.pos = start + 5;
                Ok(Record::RepeatLiteral { slot: u32_of!(s0, s1, s2, s3) })
            }
            [b'p' | b'i' | b'l' | b'g' | b'c' | b'r' | b'R', ..] => Err(TRUNCATED),
            _ => Err("unknown tag"),
        }
    }
}

/// The pattern of the characters a `proc_macro::Punct` may hold, as bytes.
macro_rules! punct_char {
    () => {
        b'=' | b'<'
            | b'>'
            | b'!'
            | b'~'
            | b'+'
            | b'-'
            | b'*'
            | b'/'
            | b'%'
            | b'^'
            | b'&'
            | b'|'
            | b'@'
            | b'.'
            | b','
            | b';'
            | b':'
            | b'#'
            | b'$'
            | b'?'
            | b'\''
    };
}
pub(crate) use punct_char;

/// The same characters + 0x80: the byte of call-site punctuation that is
/// joint, in an answer.
macro_rules! joint_punct_char {
    () => {
        0xBD | 0xBC
            | 0xBE
            | 0xA1
            | 0xFE
            | 0xAB
            | 0xAD
            | 0xAA
            | 0xAF
            | 0xA5
            | 0xDE
            | 0xA6
            | 0xFC
            | 0xC0
            | 0xAE
            | 0xAC
            | 0xBB
            | 0xBA
            | 0xA3
            | 0xA4
            | 0xBF
            | 0xA7
    };
}
pub(crate) use joint_punct_char;

/// The characters a `proc_macro::Punct` may hold.
#[inline(always)]
pub(crate) fn is_punct_char(ch: u8) -> bool {
    matches!(ch, punct_char!())
}

#[cfg(test)]
mod tests {
    use super::*;

    fn read_all(bytes: &[u8]) -> Result<Vec<Record<'_>>, String> {
        let mut reader = Reader::new(bytes);
        let mut records = Vec::new();
        while let Some(record) = reader.next()? {
            records.push(record);
        }
        Ok(records)
    }

    #[test]
    fn records_round_trip() {
        let records = [
            Record::Ident { raw: false, span: 0, text: "struct" },
            Record::Ident { raw: true, span: 1, text: "type" },
            Record::Ident { raw: false, span: 2, text: "naïve" },
            Record::Punct { ch: b'\'', joint: true, span: 3 },
            Record::Ident { raw: false, span: 4, text: "a" },
            Record::Group { delimiter: NONE, span: CALL_SITE, trees: None },
            Record::Literal { span: 0x0102_0304, text: "b\"\\x00\"" },
            Record::Literal { span: 5, text: "-1i8" },
            Record::End,
            Record::Punct { ch: b':', joint: false, span: CALL_SITE },
            Record::Literal { span: 6, text: "\"a string literal longer than thirty-two bytes\"" },
        ];
        // From no room at all, through growing mid-record, to room to spare.
        for capacity in [0, 1, 9, 1024] {
            let mut w = Writer::with_capacity(capacity);
            for r in records {
                match r {
                    Record::Ident { raw, span, text } => w.ident(raw, span, text),
                    Record::Punct { ch, joint, span } => w.punct(ch, joint, span),
                    Record::Literal { span, text } => w.literal(span, text),
                    Record::Group { delimiter, span, .. } => w.group(delimiter, span),
                    Record::End => w.end(),
                    Record::Copy { .. } | Record::Repeat { .. } | Record::RepeatLiteral { .. } => {
                        unreachable!("only the engine writes these")
                    }
                }
            }
            let bytes = w.into_bytes();
            assert_eq!(read_all(&bytes).unwrap(), records, "capacity {capacity}");
        }
    }

    #[test]
    fn displayed_texts_give_the_records_of_their_text() {
        // What the token displays as, and the identifier record it makes.
        let idents: &[(&str, bool, &str)] = &[
            ("r#type", true, "type"),
            ("r#a", true, "a"),
            ("r#", false, "r#"),
            ("r_x", false, "r_x"),
            ("naïve", false, "naïve"),
            (
                "a_long_identifier_of_more_than_thirty_two_bytes",
                false,
                "a_long_identifier_of_more_than_thirty_two_bytes",
            ),
        ];
        for capacity in [0, 5, 1024] {
            for &(shown, raw, text) in idents {
                let (mut got, mut want) = (Writer::with_capacity(capacity), Writer::default());
                got.punct(b'#', false, 1);
                got.ident_displayed(7, &shown);
                got.literal_displayed(8, &format_args!("{}{}", "1", "u8"));
                want.punct(b'#', false, 1);
                want.ident(raw, 7, text);
                want.literal(8, "1u8");
                assert_eq!(got.into_bytes(), want.into_bytes(), "{shown:?}, capacity {capacity}");
            }
        }
    }

    #[test]
    fn layout_is_little_endian_with_length_prefixed_text() {
        let mut w = Writer::default();
        w.ident(true, 0x0A0B_0C0D, "ab");
        w.punct(b'+', true, 7);
        w.group(BRACKET, CALL_SITE);
        w.end();
        w.literal(1, "1");
        assert_eq!(
            w.into_bytes(),
            [
                &[b'i', 1, 0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0, 0, b'a', b'b'][..],
                &[b'p', b'+', 1, 7, 0, 0, 0],
                &[b'g', 2, 0xFF, 0xFF, 0xFF, 0xFF],
                b"e",
                &[b'l', 1, 0, 0, 0, 1, 0, 0, 0, b'1'],
            ]
            .concat()
        );
    }

    #[test]
    fn malformed_buffers_are_refused_with_their_offset() {
        let cases: &[(&[u8], &str)] = &[
            (b"x", "byte 0: unknown tag"),
            (b"e\x07", "byte 1: unknown tag"),
            (b"i\x00\x00\x00", "byte 0: truncated record"),
            (b"i\x02\x00\x00\x00\x00\x01\x00\x00\x00a", "byte 0: unknown identifier flags"),
            (b"c\x00\x00\x00", "byte 0: truncated record"),
            (b"r\x00", "byte 0: truncated record"),
            (b"i\x00\x00\x00\x00\x00\x05\x00\x00\x00ab", "byte 0: truncated record"),
            (b"i\x00\x00\x00\x00\x00\xFF\xFF\xFF\xFFab", "byte 0: truncated record"),
            (b"i\x00\x00\x00\x00\x00\x00\x00\x00\x00", "byte 0: empty token text"),
            (b"l\x00\x00\x00\x00\x01\x00\x00\x00\xFF", "byte 0: token text is not UTF-8"),
            (b"p+\x02\x00\x00\x00\x00", "byte 0: invalid spacing"),
            (b"pA\x00\x00\x00\x00\x00", "byte 0: invalid punctuation character"),
            (b"g\x04\x00\x00\x00\x00", "byte 0: unknown delimiter"),
            (b"g\x00\x00\x00", "byte 0: truncated record"),
        ];
        for &(bytes, expected) in cases {
            let error = read_all(bytes).unwrap_err();
            assert_eq!(error, format!("malformed token buffer at {expected}"), "bytes {bytes:?}");
        }
    }

    #[test]
    fn punctuation_set_matches_proc_macro() {
        let allowed: Vec<u8> = (0u8..128).filter(|&c| is_punct_char(c)).collect();
        assert_eq!(allowed, b"!#$%&'*+,-./:;<=>?@^|~");
        let joint: Vec<u8> = (0u8..=255).filter(|&b| matches!(b, joint_punct_char!())).map(|b| b - 0x80).collect();
        assert_eq!(joint, allowed);
    }
}
