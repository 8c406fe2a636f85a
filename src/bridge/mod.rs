//! The Rust side of the engine boundary.
//!
//! One call of a derive: flatten the input tokens into the wire format (keeping
//! their spans in a table local to the call), run the engine, and turn its
//! answer back into tokens, or into the panic that rustc reports at the derive.
//! Nothing of a call outlives it, on either side: no statics, no
//! thread-locals; the engine's memory for the call (one arena, which also
//! holds the answer) comes back with the answer and is freed when the
//! returned buffer drops, before this call returns.

mod decode;
mod encode;
mod error;
mod ffi;
mod wire;

use proc_macro::TokenStream;

pub(crate) use error::Error;

/// What the engine hands back, turned into what rustc gets.
pub(crate) trait Output {
    fn process(self) -> TokenStream;
}

/// Runs the derive `name` (e.g. "Add", "BitXorAssign") on `input`.
pub(crate) fn derive(name: &str, input: TokenStream) -> TokenStream {
    let encoded = encode::encode(input);
    let (status, buffer) = ffi::expand(name, &encoded.wire, encoded.span_count());
    match status {
        ffi::Status::Ok => decode::Expansion::new(buffer, encoded.trees).process(),
        // The answer's memory goes back to the engine as the panic unwinds.
        ffi::Status::Refusal => panic!("{}", String::from_utf8_lossy(buffer.as_bytes())),
        ffi::Status::Internal => panic!(
            "fieldops internal error: {} (derive({name}): a fault of fieldops, not of the input)",
            String::from_utf8_lossy(buffer.as_bytes())
        ),
        ffi::Status::ParseError => match Error::from_wire(buffer.as_bytes()) {
            // On purpose: the panic then reads exactly as the standard
            // library's report of a failed unwrap of the parser's error.
            #[allow(clippy::unnecessary_literal_unwrap)]
            Ok(error) => Err::<TokenStream, Error>(error).unwrap(),
            Err(fault) => panic!("fieldops internal error: {fault}"),
        },
        ffi::Status::Unknown(code) => {
            panic!("fieldops internal error: the engine returned unknown status {code}")
        }
    }
}
