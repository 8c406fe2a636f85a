//! The byte format of token streams between this crate and the engine: the
//! records, the answer's copies, repeats, one-byte punctuation and tree
//! counts are described once, in src/tokens/wire.h. This module writes the
//! input's records; src/bridge/decode.rs reads the answer.
//!
//! It knows bytes only, no `proc_macro` types, so it is tested outside a
//! macro expansion.

use std::fmt;

/// The span id of tokens the engine made up: they get `Span::call_site()`.
pub(crate) const CALL_SITE: u32 = u32::MAX;

pub(crate) const PARENTHESIS: u8 = 0;
pub(crate) const BRACE: u8 = 1;
pub(crate) const BRACKET: u8 = 2;
pub(crate) const NONE: u8 = 3;

/// The longest literal text an `l` record carries; a longer literal's `L`
/// record carries its length and its first bytes, at most `LITERAL_PREFIX`
/// (`kLongLiteral` and `kLiteralPrefix` in src/tokens/wire.h).
pub(crate) const LONG_LITERAL: usize = 1024;
pub(crate) const LITERAL_PREFIX: usize = 64;

/// Builds a wire buffer.
///
/// The bytes live in a boxed slice kept longer than what is written, so that
/// writing a record is stores into memory already there: the proc-macro is
/// built with the user's profile, unoptimised in a dev build, and this runs
/// for every token.
pub(crate) struct Writer {
    buf: Box<[u8]>,
    len: usize,
}

impl Default for Writer {
    fn default() -> Writer {
        Writer::with_capacity(1024)
    }
}

impl Writer {
    pub(crate) fn with_capacity(capacity: usize) -> Writer {
        Writer { buf: vec![0; capacity].into_boxed_slice(), len: 0 }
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
        let n = checked_length(self.len - (at + 10));
        let raw = match &mut self.buf[at..] {
            [tag, flags, s0, s1, s2, s3, l0, l1, l2, l3, text @ ..] => {
                let raw = n > 2 && matches!(text, [b'r', b'#', ..]);
                *tag = b'i';
                *flags = raw as u8;
                store_u32([s0, s1, s2, s3], span);
                store_u32([l0, l1, l2, l3], if raw { n - 2 } else { n });
                raw
            }
            _ => unreachable!("no room for the record just made room for"),
        };
        if raw {
            self.buf.copy_within(at + 12..self.len, at + 10);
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
                store_u32([s0, s1, s2, s3], span);
            }
            _ => unreachable!("no room for the record just made room for"),
        }
        self.len = at + 7;
    }

    /// A literal record with the text `literal` displays as, its source text.
    /// The text goes into the buffer up to `LONG_LITERAL` bytes and is only
    /// counted past them: a longer one becomes an `L` record of its length
    /// and its first whole characters, its text left with the literal.
    pub(crate) fn literal_displayed<T: fmt::Display>(&mut self, span: u32, literal: &T) {
        let at = self.room(9);
        self.len = at + 9;
        let mut text = Capped { writer: self, end: at + 9 + LONG_LITERAL, total: 0 };
        if fmt::write(&mut text, format_args!("{}", *literal)).is_err() {
            panic!("a Display implementation returned an error unexpectedly");
        }
        let n = checked_length(text.total);
        let long = text.total > LONG_LITERAL;
        if long {
            // Cut back to a character's first byte (not 0b10xx_xxxx).
            let mut prefix = LITERAL_PREFIX;
            while self.buf[at + 9 + prefix] & 0xC0 == 0x80 {
                prefix -= 1;
            }
            self.buf.copy_within(at + 9..at + 9 + prefix, at + 10);
            self.buf[at + 9] = prefix as u8;
            self.len = at + 10 + prefix;
        }
        match &mut self.buf[at..] {
            [tag, s0, s1, s2, s3, l0, l1, l2, l3, ..] => {
                *tag = if long { b'L' } else { b'l' };
                store_u32([s0, s1, s2, s3], span);
                store_u32([l0, l1, l2, l3], n);
            }
            _ => unreachable!("no room for the record just made room for"),
        }
    }

    #[inline(always)]
    pub(crate) fn group(&mut self, delimiter: u8, span: u32) {
        let at = self.room(6);
        match &mut self.buf[at..] {
            [tag, d, s0, s1, s2, s3, ..] => {
                *tag = b'g';
                *d = delimiter;
                store_u32([s0, s1, s2, s3], span);
            }
            _ => unreachable!("no room for the record just made room for"),
        }
        self.len = at + 6;
    }

    #[inline(always)]
    pub(crate) fn end(&mut self) {
        let at = self.room(1);
        self.buf[at] = b'e';
        self.len = at + 1;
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

    /// Writes what `value` displays as at the end of the buffer.
    #[inline(always)]
    fn displayed<T: fmt::Display>(&mut self, value: &T) {
        match fmt::write(self, format_args!("{}", *value)) {
            Ok(()) => {}
            Err(_) => panic!("a Display implementation returned an error unexpectedly"),
        }
    }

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
        // Twice the room, or what a long text needs (a literal's text goes
        // in capped at `LONG_LITERAL` bytes, so only an identifier's can be
        // long).
        let capacity = needed.max(self.buf.len().saturating_mul(2)).max(64);
        let mut buf = vec![0; capacity].into_boxed_slice();
        buf[..self.len].copy_from_slice(&self.buf[..self.len]);
        self.buf = buf;
    }
}

/// Stores `value` little-endian in the four bytes.
#[inline(always)]
fn store_u32(bytes: [&mut u8; 4], value: u32) {
    let [b0, b1, b2, b3] = bytes;
    *b0 = value as u8;
    *b1 = (value >> 8) as u8;
    *b2 = (value >> 16) as u8;
    *b3 = (value >> 24) as u8;
}

/// The length of a token's text, which the format holds in a u32.
#[inline(always)]
fn checked_length(n: usize) -> u32 {
    if n > u32::MAX as usize {
        panic!("fieldops: a token of {n} bytes does not fit the wire format");
    }
    n as u32
}

impl fmt::Write for Writer {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        self.append(s.as_bytes());
        Ok(())
    }
}

/// A text written into `writer` up to its byte `end`, and counted whole.
struct Capped<'a> {
    writer: &'a mut Writer,
    end: usize,
    total: usize,
}

impl fmt::Write for Capped<'_> {
    fn write_str(&mut self, s: &str) -> fmt::Result {
        self.total += s.len();
        let room = self.end.saturating_sub(self.writer.len);
        let bytes = s.as_bytes();
        self.writer.append(if bytes.len() > room { &bytes[..room] } else { bytes });
        Ok(())
    }
}

/// The characters a `proc_macro::Punct` may hold.
#[inline(always)]
pub(crate) fn is_punct_char(ch: u8) -> bool {
    matches!(
        ch,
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
    )
}

#[cfg(test)]
mod tests {
    use super::*;

    /// What a writer is asked to write.
    #[derive(Clone, Copy)]
    enum Token {
        Ident(u32, &'static str),
        Punct(u8, bool, u32),
        Literal(u32, &'static str),
        Group(u8, u32),
        End,
    }

    /// `head`, then the length of `text` (u32, little-endian) and `text`.
    fn with_text(head: &[u8], text: &str) -> Vec<u8> {
        [head, &(text.len() as u32).to_le_bytes(), text.as_bytes()].concat()
    }

    #[test]
    fn records_are_laid_out_as_the_format_says() {
        let long = "a_long_identifier_of_more_than_thirty_two_bytes";
        let cases: Vec<(Token, Vec<u8>)> = vec![
            (Token::Ident(0x0A0B_0C0D, "struct"), with_text(&[b'i', 0, 0x0D, 0x0C, 0x0B, 0x0A], "struct")),
            // `r#` becomes the raw flag, unless nothing follows it.
            (Token::Ident(1, "r#type"), with_text(&[b'i', 1, 1, 0, 0, 0], "type")),
            (Token::Ident(2, "r#a"), with_text(&[b'i', 1, 2, 0, 0, 0], "a")),
            (Token::Ident(3, "r#"), with_text(&[b'i', 0, 3, 0, 0, 0], "r#")),
            (Token::Ident(4, "r_x"), with_text(&[b'i', 0, 4, 0, 0, 0], "r_x")),
            (Token::Ident(5, "naïve"), with_text(&[b'i', 0, 5, 0, 0, 0], "naïve")),
            (Token::Ident(6, long), with_text(&[b'i', 0, 6, 0, 0, 0], long)),
            (Token::Punct(b'\'', true, 7), vec![b'p', b'\'', 1, 7, 0, 0, 0]),
            (Token::Punct(b'+', false, 0x0100), vec![b'p', b'+', 0, 0, 1, 0, 0]),
            (Token::Group(NONE, CALL_SITE), vec![b'g', 3, 0xFF, 0xFF, 0xFF, 0xFF]),
            (Token::Group(BRACKET, 8), vec![b'g', 2, 8, 0, 0, 0]),
            (Token::Literal(0x0102_0304, "b\"\\x00\""), with_text(&[b'l', 4, 3, 2, 1], "b\"\\x00\"")),
            (Token::Literal(9, "-1i8"), with_text(&[b'l', 9, 0, 0, 0], "-1i8")),
            (Token::End, vec![b'e']),
            (
                Token::Literal(10, "\"a string literal longer than thirty-two bytes\""),
                with_text(&[b'l', 10, 0, 0, 0], "\"a string literal longer than thirty-two bytes\""),
            ),
        ];
        let mut expected: Vec<u8> = cases.iter().flat_map(|(_, bytes)| bytes.iter().copied()).collect();
        // Texts that their `Display` writes in pieces.
        expected.extend(with_text(&[b'i', 1, 11, 0, 0, 0], "x"));
        expected.extend(with_text(&[b'l', 12, 0, 0, 0], "1u8"));
        // From no room at all, through growing mid-record, to room to spare.
        for capacity in [0, 1, 5, 9, 1024] {
            let mut w = Writer::with_capacity(capacity);
            for &(token, _) in &cases {
                match token {
                    Token::Ident(span, shown) => w.ident_displayed(span, &shown),
                    Token::Punct(ch, joint, span) => w.punct(ch, joint, span),
                    Token::Literal(span, shown) => w.literal_displayed(span, &shown),
                    Token::Group(delimiter, span) => w.group(delimiter, span),
                    Token::End => w.end(),
                }
            }
            w.ident_displayed(11, &format_args!("{}{}", "r", "#x"));
            w.literal_displayed(12, &format_args!("{}{}", "1", "u8"));
            assert_eq!(w.into_bytes(), expected, "capacity {capacity}");
        }
    }

    /// A literal longer than `LONG_LITERAL` bytes: its `L` record, with its
    /// first whole characters, however `Display` splits its text, and the
    /// buffer never grown to hold the rest.
    #[test]
    fn long_literals_travel_as_their_length_and_first_characters() {
        let quoted = |body: &str| format!("\"{body}\"");
        let short = |text: &str| with_text(&[b'l', 5, 0, 0, 0], text);
        let long = |text: &str, prefix: usize| {
            let mut record = vec![b'L', 5, 0, 0, 0];
            record.extend((text.len() as u32).to_le_bytes());
            record.push(prefix as u8);
            record.extend(&text.as_bytes()[..prefix]);
            record
        };
        let at_bound = quoted(&"a".repeat(LONG_LITERAL - 2));
        let past_bound = quoted(&"a".repeat(LONG_LITERAL - 1));
        // A character that starts at the prefix's end, and ones that straddle it.
        let three = quoted(&"€".repeat(LONG_LITERAL));
        let two = quoted(&"é".repeat(LONG_LITERAL));
        let four = quoted(&"𝄞".repeat(LONG_LITERAL));
        let huge = quoted(&"x".repeat(10 << 20));
        let cases: Vec<(&str, Vec<u8>)> = vec![
            (&at_bound, short(&at_bound)),
            (&past_bound, long(&past_bound, LITERAL_PREFIX)),
            (&three, long(&three, 64)),
            (&two, long(&two, 63)),
            (&four, long(&four, 61)),
            (&huge, long(&huge, LITERAL_PREFIX)),
        ];
        for (text, expected) in &cases {
            let (head, body) = text.split_at(1);
            for capacity in [0, 9, 1024] {
                let mut whole = Writer::with_capacity(capacity);
                whole.literal_displayed(5, text);
                let mut parts = Writer::with_capacity(capacity);
                parts.literal_displayed(5, &format_args!("{head}{body}"));
                for w in [whole, parts] {
                    assert!(w.buf.len() <= 2 * 1024 + 2 * LONG_LITERAL, "{} bytes", w.buf.len());
                    assert!(w.into_bytes() == *expected, "a text of {} bytes, capacity {capacity}", text.len());
                }
            }
        }
    }

    #[test]
    fn punctuation_set_matches_proc_macro() {
        let allowed: Vec<u8> = (0u8..=255).filter(|&c| is_punct_char(c)).collect();
        assert_eq!(allowed, b"!#$%&'*+,-./:;<=>?@^|~");
    }
}
