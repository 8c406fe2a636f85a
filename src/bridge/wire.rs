//! The byte format of token streams between this crate and the engine
//! (src/tokens/wire.h). Both directions use it: a sequence of records,
//! integers little-endian.
//!
//! ```text
//! 'i' flags:u8 span:u32 len:u32 text   identifier (flags bit 0: raw, `r#` not in text)
//! 'p' char:u8 spacing:u8 span:u32      punctuation (spacing 0 alone, 1 joint)
//! 'l' span:u32 len:u32 text            literal, its source text
//! 'g' delim:u8 span:u32                group start (0 ( ), 1 { }, 2 [ ], 3 invisible)
//! 'e'                                  group end
//! ```
//!
//! This module knows bytes only, no `proc_macro` types, so it is tested
//! outside a macro expansion.

/// The span id of tokens the engine made up: they get `Span::call_site()`.
pub(crate) const CALL_SITE: u32 = u32::MAX;

pub(crate) const PARENTHESIS: u8 = 0;
pub(crate) const BRACE: u8 = 1;
pub(crate) const BRACKET: u8 = 2;
pub(crate) const NONE: u8 = 3;

#[derive(Default)]
pub(crate) struct Writer {
    bytes: Vec<u8>,
}

// The proc-macro is built with the user's profile, unoptimised in a dev build:
// the code on the path of every token sticks to plain indexing and
// arithmetic, which cost no function call there.
impl Writer {
    pub(crate) fn ident(&mut self, raw: bool, span: u32, text: &str) {
        let s = le(span);
        self.bytes.extend_from_slice(&[b'i', raw as u8, s[0], s[1], s[2], s[3]]);
        self.text(text);
    }

    pub(crate) fn punct(&mut self, ch: u8, joint: bool, span: u32) {
        let s = le(span);
        self.bytes.extend_from_slice(&[b'p', ch, joint as u8, s[0], s[1], s[2], s[3]]);
    }

    pub(crate) fn literal(&mut self, span: u32, text: &str) {
        let s = le(span);
        self.bytes.extend_from_slice(&[b'l', s[0], s[1], s[2], s[3]]);
        self.text(text);
    }

    pub(crate) fn group(&mut self, delimiter: u8, span: u32) {
        let s = le(span);
        self.bytes.extend_from_slice(&[b'g', delimiter, s[0], s[1], s[2], s[3]]);
    }

    pub(crate) fn end(&mut self) {
        self.bytes.push(b'e');
    }

    pub(crate) fn into_bytes(self) -> Vec<u8> {
        self.bytes
    }

    fn text(&mut self, text: &str) {
        let len = u32::try_from(text.len())
            .unwrap_or_else(|_| panic!("fieldops: a token of {} bytes does not fit the wire format", text.len()));
        self.bytes.extend_from_slice(&le(len));
        self.bytes.extend_from_slice(text.as_bytes());
    }
}

fn le(v: u32) -> [u8; 4] {
    [v as u8, (v >> 8) as u8, (v >> 16) as u8, (v >> 24) as u8]
}

/// One record, borrowing its text from the buffer.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub(crate) enum Record<'a> {
    Ident { raw: bool, span: u32, text: &'a str },
    Punct { ch: u8, joint: bool, span: u32 },
    Literal { span: u32, text: &'a str },
    Group { delimiter: u8, span: u32 },
    End,
}

/// Reads records one at a time, checking every tag, flag and length.
/// Nesting is the caller's business: the reader never recurses.
pub(crate) struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    pub(crate) fn new(bytes: &'a [u8]) -> Reader<'a> {
        Reader { bytes, pos: 0 }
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

    // One record read in place: it runs for every token, unoptimised in a dev
    // build, so it is plain indexing and comparisons, no Option chains.
    fn record(&mut self, start: usize) -> Result<Record<'a>, &'static str> {
        const TRUNCATED: &str = "truncated record";
        let b = self.bytes;
        let rest = b.len() - start;
        match b[start] {
            b'p' => {
                if rest < 7 {
                    return Err(TRUNCATED);
                }
                self.pos = start + 7;
                let (ch, spacing) = (b[start + 1], b[start + 2]);
                if spacing > 1 {
                    Err("invalid spacing")
                } else if !is_punct_char(ch) {
                    Err("invalid punctuation character")
                } else {
                    Ok(Record::Punct { ch, joint: spacing == 1, span: le32(b, start + 3) })
                }
            }
            b'i' => {
                if rest < 10 {
                    return Err(TRUNCATED);
                }
                let flags = b[start + 1];
                let text = self.text_at(start + 6)?;
                if flags > 1 {
                    return Err("unknown identifier flags");
                }
                Ok(Record::Ident { raw: flags == 1, span: le32(b, start + 2), text: text? })
            }
            b'l' => {
                if rest < 9 {
                    return Err(TRUNCATED);
                }
                let text = self.text_at(start + 5)?;
                Ok(Record::Literal { span: le32(b, start + 1), text: text? })
            }
            b'g' => {
                if rest < 6 {
                    return Err(TRUNCATED);
                }
                self.pos = start + 6;
                let delimiter = b[start + 1];
                if delimiter > NONE {
                    return Err("unknown delimiter");
                }
                Ok(Record::Group { delimiter, span: le32(b, start + 2) })
            }
            b'e' => {
                self.pos = start + 1;
                Ok(Record::End)
            }
            _ => Err("unknown tag"),
        }
    }

    /// The length-prefixed text at `at` (its length already known to be
    /// there); moves past it. The outer error is truncation, the inner one
    /// what is wrong with the text.
    fn text_at(&mut self, at: usize) -> Result<Result<&'a str, &'static str>, &'static str> {
        let b = self.bytes;
        let len = le32(b, at) as u64;
        let p = at + 4;
        if ((b.len() - p) as u64) < len {
            return Err("truncated record");
        }
        self.pos = p + len as usize;
        Ok(match std::str::from_utf8(&b[p..self.pos]) {
            Ok("") => Err("empty token text"),
            Ok(text) => Ok(text),
            Err(_) => Err("token text is not UTF-8"),
        })
    }
}

fn le32(b: &[u8], at: usize) -> u32 {
    b[at] as u32 | (b[at + 1] as u32) << 8 | (b[at + 2] as u32) << 16 | (b[at + 3] as u32) << 24
}

/// The characters a `proc_macro::Punct` may hold.
pub(crate) fn is_punct_char(ch: u8) -> bool {
    matches!(
        ch,
        b'=' | b'<' | b'>' | b'!' | b'~' | b'+' | b'-' | b'*' | b'/' | b'%' | b'^' | b'&' | b'|' | b'@' | b'.'
            | b',' | b';' | b':' | b'#' | b'$' | b'?' | b'\''
    )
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
            Record::Group { delimiter: NONE, span: CALL_SITE },
            Record::Literal { span: 0x0102_0304, text: "b\"\\x00\"" },
            Record::Literal { span: 5, text: "-1i8" },
            Record::End,
            Record::Punct { ch: b':', joint: false, span: CALL_SITE },
        ];
        let mut w = Writer::default();
        for r in records {
            match r {
                Record::Ident { raw, span, text } => w.ident(raw, span, text),
                Record::Punct { ch, joint, span } => w.punct(ch, joint, span),
                Record::Literal { span, text } => w.literal(span, text),
                Record::Group { delimiter, span } => w.group(delimiter, span),
                Record::End => w.end(),
            }
        }
        let bytes = w.into_bytes();
        assert_eq!(read_all(&bytes).unwrap(), records);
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
    }
}
