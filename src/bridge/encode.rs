//! Flattening the derive input into the wire format.
//!
//! The walk keeps an explicit stack of iterators, one per open group, so input
//! nested thousands of levels deep costs heap, not the compiler's stack.

use proc_macro::{token_stream, Delimiter, Spacing, TokenStream, TokenTree};

use super::decode::InputTree;
use super::wire::{self, Writer};

/// The input's wire bytes and the trees its span ids index, one by one: the
/// engine's answer takes their spans and clones its copies of them.
pub(crate) struct Encoded {
    pub(crate) wire: Vec<u8>,
    pub(crate) trees: Vec<InputTree>,
}

impl Encoded {
    pub(crate) fn span_count(&self) -> u32 {
        // `encode` never lets the table grow past u32::MAX - 1 entries.
        u32::try_from(self.trees.len()).expect("span table bounded by encode")
    }
}

// This runs for every input token, unoptimised in a dev build: a tree's span
// id is its place in the table, which each arm fills inline, and texts go
// from `Display` straight into the wire buffer, with no `String` per token.
pub(crate) fn encode(input: TokenStream) -> Encoded {
    let mut out = Writer::default();
    let mut trees: Vec<InputTree> = Vec::with_capacity(64);
    // The stream being walked; the streams of the groups around it wait on
    // the stack.
    let mut level: token_stream::IntoIter = input.into_iter();
    let mut outer: Vec<token_stream::IntoIter> = Vec::new();
    // The span id of the next tree: the number of trees in the table.
    let mut id: u32 = 0;
    loop {
        let tree = match level.next() {
            Some(tree) => tree,
            None => match outer.pop() {
                Some(parent) => {
                    level = parent;
                    out.end();
                    continue;
                }
                None => break,
            },
        };
        // Ids run up to u32::MAX - 1: u32::MAX is the call site.
        if id == wire::CALL_SITE {
            panic!("fieldops: the input has more tokens than span ids can number");
        }
        // Each arm moves its leaf into the table; a group's stream is
        // walked, and the group dropped, here.
        match tree {
            TokenTree::Group(group) => {
                out.group(delimiter_code(group.delimiter()), id);
                let inner = group.stream().into_iter();
                trees.push(InputTree::Group(group.span()));
                // A move and a store: `mem::replace` would be calls.
                outer.push(level);
                level = inner;
            }
            TokenTree::Ident(ident) => {
                out.ident_displayed(id, &ident);
                trees.push(InputTree::Ident(ident));
            }
            TokenTree::Punct(punct) => {
                let ch = punct.as_char();
                if ch as u32 > 0x7F {
                    panic!("fieldops internal error: punctuation {ch:?} is not ASCII");
                }
                out.punct(ch as u8, matches!(punct.spacing(), Spacing::Joint), id);
                trees.push(InputTree::Punct(punct));
            }
            TokenTree::Literal(literal) => {
                out.literal_displayed(id, &literal);
                trees.push(InputTree::Literal(literal));
            }
        }
        id += 1;
    }
    Encoded { wire: out.into_bytes(), trees }
}

#[inline(always)]
fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => wire::PARENTHESIS,
        Delimiter::Brace => wire::BRACE,
        Delimiter::Bracket => wire::BRACKET,
        Delimiter::None => wire::NONE,
    }
}
