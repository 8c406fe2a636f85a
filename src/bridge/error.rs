//! The parser's refusal of a derive input.
//!
//! The engine sends one or more messages; the derive then panics through
//! `Result::unwrap`, so rustc shows
//! "called `Result::unwrap()` on an `Err` value: Error(\"…\")", with Rust's own
//! escapes in the message.

use std::fmt;

/// One message or several, as the parser reported them.
pub(crate) struct Error(Vec<String>);

impl Error {
    /// Reads the engine's messages: each a u32-LE byte length, then UTF-8.
    pub(crate) fn from_wire(bytes: &[u8]) -> Result<Error, String> {
        let mut messages = Vec::new();
        let mut rest = bytes;
        while !rest.is_empty() {
            let offset = bytes.len() - rest.len();
            let bad = |what: &str| format!("malformed parse-error buffer at byte {offset}: {what}");
            let (len, tail) = match rest {
                [b0, b1, b2, b3, tail @ ..] => (u32::from_le_bytes([*b0, *b1, *b2, *b3]), tail),
                _ => return Err(bad("truncated length")),
            };
            let len = usize::try_from(len).map_err(|_| bad("length too large"))?;
            if tail.len() < len {
                return Err(bad("truncated message"));
            }
            let (text, tail) = tail.split_at(len);
            let text = std::str::from_utf8(text).map_err(|_| bad("message is not UTF-8"))?;
            messages.push(text.to_owned());
            rest = tail;
        }
        if messages.is_empty() {
            return Err("the engine reported a parse error without a message".to_owned());
        }
        Ok(Error(messages))
    }
}

impl fmt::Debug for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self.0.as_slice() {
            [one] => f.debug_tuple("Error").field(one).finish(),
            many => f.debug_tuple("Error").field(&many).finish(),
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn wire(messages: &[&str]) -> Vec<u8> {
        let mut out = Vec::new();
        for m in messages {
            out.extend_from_slice(&(m.len() as u32).to_le_bytes());
            out.extend_from_slice(m.as_bytes());
        }
        out
    }

    #[test]
    fn debug_renders_one_message_bare_and_several_as_a_list() {
        let cases: &[(&[&str], &str)] = &[
            (&["expected `struct`"], r#"Error("expected `struct`")"#),
            (&["say \"hi\"\n\ttab é"], r#"Error("say \"hi\"\n\ttab é")"#),
            (&["a", "b"], r#"Error(["a", "b"])"#),
            (&["", "x\\y", "z"], r#"Error(["", "x\\y", "z"])"#),
        ];
        for &(messages, expected) in cases {
            let error = Error::from_wire(&wire(messages)).unwrap();
            assert_eq!(format!("{error:?}"), expected);
        }
    }

    #[test]
    #[allow(clippy::unnecessary_literal_unwrap)]
    fn unwrap_panics_with_the_standard_report() {
        let error = Error::from_wire(&wire(&["expected identifier"])).unwrap();
        let payload = std::panic::catch_unwind(|| Err::<(), Error>(error).unwrap()).unwrap_err();
        let text = payload.downcast_ref::<String>().unwrap();
        assert_eq!(text, "called `Result::unwrap()` on an `Err` value: Error(\"expected identifier\")");
    }

    #[test]
    fn malformed_buffers_are_refused() {
        let cases: &[(&[u8], &str)] = &[
            (b"", "without a message"),
            (b"\x01\x00", "byte 0: truncated length"),
            (b"\x03\x00\x00\x00ab", "byte 0: truncated message"),
            (b"\x01\x00\x00\x00a\x01\x00\x00\x00\xFF", "byte 5: message is not UTF-8"),
        ];
        for &(bytes, needle) in cases {
            let error = Error::from_wire(bytes).unwrap_err();
            assert!(error.contains(needle), "{bytes:?}: {error}");
        }
    }
}
