//! Rebuilding the engine's answer as a `proc_macro::TokenStream`.
//!
//! Groups are built bottom-up from an explicit stack of open groups, so an
//! expansion nested thousands of levels deep costs heap, not stack.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

use super::ffi::EngineBuffer;
use super::wire::{self, Reader, Record};
use super::Output;

/// The generated tokens, wire-encoded by the engine, with the span table of the
/// input their span ids index.
pub(crate) struct Expansion {
    wire: EngineBuffer,
    spans: Vec<Span>,
}

impl Expansion {
    pub(crate) fn new(wire: EngineBuffer, spans: Vec<Span>) -> Expansion {
        Expansion { wire, spans }
    }
}

impl Output for Expansion {
    fn process(self) -> TokenStream {
        decode(self.wire.as_bytes(), &self.spans).unwrap_or_else(|e| panic!("fieldops internal error: {e}"))
    }
}

struct Open {
    delimiter: Delimiter,
    span: Span,
    trees: Vec<TokenTree>,
}

fn decode(bytes: &[u8], spans: &[Span]) -> Result<TokenStream, String> {
    let span_of = |id: u32| -> Result<Span, String> {
        if id == wire::CALL_SITE {
            return Ok(Span::call_site());
        }
        usize::try_from(id).ok().and_then(|i| spans.get(i)).copied().ok_or_else(|| {
            format!("the engine used span id {id}, but the input has only {} spans", spans.len())
        })
    };
    let mut reader = Reader::new(bytes);
    let mut top: Vec<TokenTree> = Vec::new();
    let mut open: Vec<Open> = Vec::new();
    while let Some(record) = reader.next()? {
        let trees = open.last_mut().map_or(&mut top, |g| &mut g.trees);
        match record {
            Record::Ident { raw, span, text } => {
                let span = span_of(span)?;
                trees.push(if raw { Ident::new_raw(text, span) } else { Ident::new(text, span) }.into());
            }
            Record::Punct { ch, joint, span } => {
                let spacing = if joint { Spacing::Joint } else { Spacing::Alone };
                let mut punct = Punct::new(char::from(ch), spacing);
                punct.set_span(span_of(span)?);
                trees.push(punct.into());
            }
            Record::Literal { span, text } => push_literal(trees, text, span_of(span)?)?,
            Record::Group { delimiter, span } => {
                let span = span_of(span)?;
                open.push(Open { delimiter: delimiter_of(delimiter), span, trees: Vec::new() });
            }
            Record::End => {
                let done = open.pop().ok_or("the engine's output closes a group it never opened")?;
                let mut group = Group::new(done.delimiter, done.trees.into_iter().collect());
                group.set_span(done.span);
                open.last_mut().map_or(&mut top, |g| &mut g.trees).push(group.into());
            }
        }
    }
    if !open.is_empty() {
        return Err(format!("the engine's output leaves {} group(s) open", open.len()));
    }
    Ok(top.into_iter().collect())
}

/// A literal from its source text. `Literal`'s parser takes a leading minus
/// (`-1`, `-1.5e3`); should a text still not be a single literal, it is
/// spliced in as the tokens it lexes to, each with the literal's span.
fn push_literal(trees: &mut Vec<TokenTree>, text: &str, span: Span) -> Result<(), String> {
    if let Ok(mut literal) = text.parse::<Literal>() {
        literal.set_span(span);
        trees.push(literal.into());
        return Ok(());
    }
    let stream = text
        .parse::<TokenStream>()
        .map_err(|_| format!("the engine produced the literal {text:?}, which does not lex"))?;
    for mut tree in stream {
        tree.set_span(span);
        trees.push(tree);
    }
    Ok(())
}

fn delimiter_of(code: u8) -> Delimiter {
    match code {
        wire::PARENTHESIS => Delimiter::Parenthesis,
        wire::BRACE => Delimiter::Brace,
        wire::BRACKET => Delimiter::Bracket,
        // The reader refuses any other code.
        _ => Delimiter::None,
    }
}
