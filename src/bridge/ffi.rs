//! The engine's C ABI (src/engine/fieldops.h). The only `unsafe` in the crate.
//!
//! The engine writes its answer into the memory the call allocated and frees
//! that memory itself: [`EngineBuffer`] holds the answer and the memory's
//! owner and hands both back to `fieldops_free` when dropped. Nothing
//! unwinds across the boundary: the engine throws nothing and returns a
//! status, and Rust panics only after the call has returned.

use std::ffi::c_void;
use std::slice;

#[repr(C)]
struct FieldopsBuffer {
    ptr: *const u8,
    len: usize,
    owner: *mut c_void,
}

// `unsafe extern` needs Rust 1.82, and the crate builds with 1.63 (which
// does not know the lint either).
#[allow(unknown_lints, missing_unsafe_on_extern)]
extern "C" {
    fn fieldops_expand(
        derive: *const u8,
        derive_len: usize,
        input: *const u8,
        input_len: usize,
        span_count: u32,
        out: *mut FieldopsBuffer,
    ) -> u32;
    fn fieldops_free(buffer: FieldopsBuffer);
}

// The status codes of fieldops_expand.
const FIELDOPS_OK: u32 = 0;
const FIELDOPS_REFUSAL: u32 = 1;
const FIELDOPS_PARSE_ERROR: u32 = 2;
const FIELDOPS_INTERNAL_ERROR: u32 = 3;

// The tests compare statuses; the derive itself only matches them.
#[cfg_attr(test, derive(Debug, PartialEq))]
pub(crate) enum Status {
    /// The buffer holds the generated tokens, wire-encoded.
    Ok,
    /// The derive does not apply to the type; the buffer holds the panic text.
    Refusal,
    /// The buffer holds the parser's messages, each a u32-LE length and UTF-8.
    ParseError,
    /// A fault of the engine or of this side (bad wire, unknown derive, a
    /// broken invariant); the buffer says what broke.
    Internal,
    /// A code this side does not know: an engine out of step with this crate.
    Unknown(u32),
}

/// The engine's answer, released by the engine when dropped, with all the
/// memory of the call it came from.
pub(crate) struct EngineBuffer {
    buffer: FieldopsBuffer,
}

impl EngineBuffer {
    pub(crate) fn as_bytes(&self) -> &[u8] {
        let FieldopsBuffer { ptr, len, .. } = self.buffer;
        if len == 0 {
            return &[];
        }
        assert!(!ptr.is_null(), "fieldops internal error: the engine returned a null buffer of {len} bytes");
        // SAFETY: the engine hands over `len` initialised bytes at `ptr`, which
        // stay valid and unchanged until `fieldops_free`, called only in `drop`.
        unsafe { slice::from_raw_parts(ptr, len) }
    }
}

impl Drop for EngineBuffer {
    fn drop(&mut self) {
        // SAFETY: the buffer came from fieldops_expand (or holds no owner) and
        // is released once.
        unsafe {
            fieldops_free(FieldopsBuffer { ptr: self.buffer.ptr, len: self.buffer.len, owner: self.buffer.owner })
        }
    }
}

/// Runs the engine: derive `derive` on the wire-encoded `input`, whose span ids
/// index a table of `span_count` spans.
pub(crate) fn expand(derive: &str, input: &[u8], span_count: u32) -> (Status, EngineBuffer) {
    let mut out = FieldopsBuffer { ptr: std::ptr::null(), len: 0, owner: std::ptr::null_mut() };
    // SAFETY: both inputs are live slices for the duration of the call, and
    // `out` is a valid place for the engine to write its answer into.
    let code =
        unsafe { fieldops_expand(derive.as_ptr(), derive.len(), input.as_ptr(), input.len(), span_count, &mut out) };
    let status = match code {
        FIELDOPS_OK => Status::Ok,
        FIELDOPS_REFUSAL => Status::Refusal,
        FIELDOPS_PARSE_ERROR => Status::ParseError,
        FIELDOPS_INTERNAL_ERROR => Status::Internal,
        other => Status::Unknown(other),
    };
    (status, EngineBuffer { buffer: out })
}

#[cfg(test)]
mod tests {
    use super::*;
    use crate::bridge::wire::Writer;
    use std::path::Path;

    /// `struct S { a: u8 }` as the engine expects it, every token with its own span id.
    fn struct_s() -> (Vec<u8>, u32) {
        let mut w = Writer::default();
        w.ident_displayed(0, &"struct");
        w.ident_displayed(1, &"S");
        w.group(1, 2);
        w.ident_displayed(3, &"a");
        w.punct(b':', false, 4);
        w.ident_displayed(5, &"u8");
        w.end();
        (w.into_bytes(), 6)
    }

    #[test]
    fn each_failure_comes_back_with_the_status_of_its_kind() {
        let (input, spans) = struct_s();
        let tokens = |ts: &[&str]| {
            let mut w = Writer::default();
            for (span, t) in ts.iter().enumerate() {
                match *t {
                    ";" => w.punct(b';', false, span as u32),
                    _ => w.ident_displayed(span as u32, t),
                }
            }
            w.into_bytes()
        };
        let (unit, bare) = (tokens(&["struct", "U", ";"]), tokens(&["struct"]));
        let parse_error = {
            let text = "expected the name of the type, found end of input";
            let mut bytes = (text.len() as u32).to_le_bytes().to_vec();
            bytes.extend_from_slice(text.as_bytes());
            bytes
        };
        // The derive, the input and its span count, the status and the answer.
        type Case<'a> = (&'a str, &'a [u8], u32, Status, &'a [u8]);
        let cases: &[Case] = &[
            ("NoSuchDerive", &input, spans, Status::Internal, b"unknown derive `NoSuchDerive`"),
            // A span id beyond the table.
            ("Add", &input, 3, Status::Internal, b"malformed token buffer at byte 33: span id out of range"),
            // Bytes that are no record at all.
            ("Add", b"zzz", 0, Status::Internal, b"malformed token buffer at byte 0: unknown tag"),
            ("Add", &unit, 3, Status::Refusal, b"Unit structs cannot use derive(Add)"),
            ("Sub", &bare, 1, Status::ParseError, &parse_error),
        ];
        for &(derive, bytes, span_count, ref expected, answer) in cases {
            let (status, buffer) = expand(derive, bytes, span_count);
            assert_eq!(&status, expected, "derive {derive}");
            assert_eq!(buffer.as_bytes(), answer, "derive {derive}: {:?}", String::from_utf8_lossy(buffer.as_bytes()));
        }
    }

    /// The engine answers each golden input (tests/golden/cases.txt) with its
    /// golden answer, byte for byte; with `FIELDOPS_BLESS` set, it writes
    /// the answers instead.
    #[test]
    fn golden_inputs_get_their_golden_answers() {
        let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/golden");
        let cases = std::fs::read_to_string(dir.join("cases.txt")).unwrap();
        let bless = std::env::var_os("FIELDOPS_BLESS").is_some();
        let mut checked = 0;
        for line in cases.lines().filter(|l| !l.is_empty() && !l.starts_with('#')) {
            let fields: Vec<&str> = line.split(' ').collect();
            let (name, derive, spans) = match fields[..] {
                [name, derive, spans] => (name, derive, spans.parse::<u32>().unwrap()),
                _ => panic!("cases.txt: {line:?} is not NAME DERIVE SPANS"),
            };
            let input = std::fs::read(dir.join(format!("{name}.in"))).unwrap();
            let (status, buffer) = expand(derive, &input, spans);
            assert_eq!(status, Status::Ok, "{name}: {:?}", String::from_utf8_lossy(buffer.as_bytes()));
            let answer = dir.join(format!("{name}.out"));
            if bless {
                std::fs::write(&answer, buffer.as_bytes()).unwrap();
            }
            assert!(
                buffer.as_bytes() == std::fs::read(&answer).unwrap(),
                "{name}: the answer differs from {}",
                answer.display()
            );
            checked += 1;
        }
        assert!(checked > 0, "no cases in cases.txt");
    }

    #[test]
    fn empty_buffer_is_an_empty_slice() {
        let buffer =
            EngineBuffer { buffer: FieldopsBuffer { ptr: std::ptr::null(), len: 0, owner: std::ptr::null_mut() } };
        assert!(buffer.as_bytes().is_empty());
    }

    // Each answer lives in the memory of its own call: answers held together
    // keep their bytes while later calls run and earlier ones are dropped.
    #[test]
    fn answers_held_together_keep_their_bytes() {
        let (input, spans) = struct_s();
        let derives = ["Add", "SubAssign", "NoSuchDerive", "BitXor"];
        let expected: Vec<Vec<u8>> = derives.iter().map(|d| expand(d, &input, spans).1.as_bytes().to_vec()).collect();
        let mut held: Vec<_> = derives.iter().map(|d| expand(d, &input, spans).1).collect();
        held.remove(1);
        let later = expand("BitOr", &input, spans);
        assert_eq!(later.0, Status::Ok);
        for (buffer, want) in held.iter().zip([&expected[0], &expected[2], &expected[3]]) {
            assert_eq!(buffer.as_bytes(), &want[..]);
        }
    }
}
