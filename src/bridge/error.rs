//! The parser's refusal of a derive input.
//!
//! The engine sends one or more messages; the derive then panics through
//! `Result::unwrap`, so rustc shows
//! "called `Result::unwrap()` on an `Err` value: Error(\"…\")", with Rust's own
//! escapes in the message.

use std::fmt;

/// One message or several, as the parser reported them, read in place from
/// the engine's answer.
pub(crate) struct Error<'a>(Vec<&'a str>);

impl<'a> Error<'a> {
    /// Reads the engine's messages: each a u32-LE byte length, then UTF-8.
    pub(crate) fn from_wire(bytes: &'a [u8]) -> Result<Error<'a>, String> {
        let mut messages = Vec::new();
        let mut rest = bytes;
        while !rest.is_empty() {
            let fault = match *rest {
                [b0, b1, b2, b3, ref tail @ ..] => {
                    // A u32 fits the usize of every host rustc runs on.
                    let len = u32::from_le_bytes([b0, b1, b2, b3]) as usize;
                    if tail.len() < len {
                        "truncated message"
                    } else if let Ok(text) = std::str::from_utf8(&tail[..len]) {
                        messages.push(text);
                        rest = &tail[len..];
                        continue;
                    } else {
                        "message is not UTF-8"
                    }
                }
                _ => "truncated length",
            };
            let offset = bytes.len() - rest.len();
            return Err(format!("malformed parse-error buffer at byte {offset}: {fault}"));
        }
        if messages.is_empty() {
            return Err("the engine reported a parse error without a message".to_owned());
        }
        Ok(Error(messages))
    }
}

impl fmt::Debug for Error<'_> {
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
            let bytes = wire(messages);
            let error = Error::from_wire(&bytes).unwrap();
            assert_eq!(format!("{error:?}"), expected);
        }
    }

    #[test]
    #[allow(clippy::unnecessary_literal_unwrap)]
    fn unwrap_panics_with_the_standard_report() {
        let bytes = wire(&["expected identifier"]);
        let error = Error::from_wire(&bytes).unwrap();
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
