//! Flattening the derive input into the wire format.
//!
//! The walk keeps an explicit stack of iterators, one per open group, so input
//! nested thousands of levels deep costs heap, not the compiler's stack.

use proc_macro::{token_stream, Delimiter, Spacing, Span, TokenStream, TokenTree};

use super::wire::{self, Writer};

/// The input's wire bytes and the spans its ids index.
pub(crate) struct Encoded {
    pub(crate) wire: Vec<u8>,
    pub(crate) spans: Vec<Span>,
}

impl Encoded {
    pub(crate) fn span_count(&self) -> u32 {
        // `add_span` never lets the table grow past u32::MAX - 1 entries.
        u32::try_from(self.spans.len()).expect("span table bounded by add_span")
    }
}

pub(crate) fn encode(input: TokenStream) -> Encoded {
    let mut out = Writer::default();
    let mut spans = Vec::new();
    let mut stack: Vec<token_stream::IntoIter> = vec![input.into_iter()];
    while let Some(level) = stack.last_mut() {
        let Some(tree) = level.next() else {
            stack.pop();
            if !stack.is_empty() {
                out.end();
            }
            continue;
        };
        let span = add_span(&mut spans, tree.span());
        match tree {
            TokenTree::Group(group) => {
                out.group(delimiter_code(group.delimiter()), span);
                stack.push(group.stream().into_iter());
            }
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                let b = text.as_bytes();
                if b.len() > 2 && b[0] == b'r' && b[1] == b'#' {
                    out.ident(true, span, &text[2..]);
                } else {
                    out.ident(false, span, &text);
                }
            }
            TokenTree::Punct(punct) => {
                let ch = punct.as_char();
                assert!(ch.is_ascii(), "fieldops internal error: punctuation {ch:?} is not ASCII");
                out.punct(ch as u8, punct.spacing() == Spacing::Joint, span);
            }
            TokenTree::Literal(literal) => out.literal(span, &literal.to_string()),
        }
    }
    Encoded { wire: out.into_bytes(), spans }
}

/// Records `span`; its id is its index in the table.
fn add_span(spans: &mut Vec<Span>, span: Span) -> u32 {
    // Plain comparisons: this runs once per token, unoptimised in a dev build.
    if spans.len() >= wire::CALL_SITE as usize {
        panic!("fieldops: the input has more tokens than span ids can number");
    }
    spans.push(span);
    spans.len() as u32 - 1
}

fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => wire::PARENTHESIS,
        Delimiter::Brace => wire::BRACE,
        Delimiter::Bracket => wire::BRACKET,
        Delimiter::None => wire::NONE,
    }
}
