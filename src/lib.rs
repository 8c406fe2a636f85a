//! Derives for the core operator traits, implemented field by field.
//!
//! ```
//! #[derive(fieldops::Add, fieldops::BitXor, Debug, PartialEq)]
//! struct Point {
//!     x: i32,
//!     y: i32,
//! }
//!
//! // `a + b` is `Point { x: a.x + b.x, y: a.y + b.y }`, and likewise for `^`.
//! assert_eq!(Point { x: 1, y: 2 } + Point { x: 10, y: 20 }, Point { x: 11, y: 22 });
//! assert_eq!(Point { x: 6, y: 5 } ^ Point { x: 3, y: 5 }, Point { x: 5, y: 0 });
//! ```
//!
//! `Add`, `Sub`, `BitAnd`, `BitOr` and `BitXor` work on structs with fields
//! (named or tuple) and on enums, where the operator returns a `Result`: two
//! values of the same variant combine field by field, anything else is an
//! `Err` with a message. `AddAssign`, `SubAssign`, `BitAndAssign`,
//! `BitOrAssign` and `BitXorAssign` work on structs and update in place.
//!
//! The expansion itself is done by a C++ engine compiled by the build script;
//! this crate only hands it the tokens and turns its answer back into tokens.

extern crate proc_macro;

mod bridge;

use proc_macro::TokenStream;

#[proc_macro_derive(Add)]
pub fn add_derive(input: TokenStream) -> TokenStream { bridge::derive("Add", input) }

#[proc_macro_derive(Sub)]
pub fn sub_derive(input: TokenStream) -> TokenStream { bridge::derive("Sub", input) }

#[proc_macro_derive(BitAnd)]
pub fn bit_and_derive(input: TokenStream) -> TokenStream { bridge::derive("BitAnd", input) }

#[proc_macro_derive(BitOr)]
pub fn bit_or_derive(input: TokenStream) -> TokenStream { bridge::derive("BitOr", input) }

#[proc_macro_derive(BitXor)]
pub fn bit_xor_derive(input: TokenStream) -> TokenStream { bridge::derive("BitXor", input) }

#[proc_macro_derive(AddAssign)]
pub fn add_assign_derive(input: TokenStream) -> TokenStream { bridge::derive("AddAssign", input) }

#[proc_macro_derive(SubAssign)]
pub fn sub_assign_derive(input: TokenStream) -> TokenStream { bridge::derive("SubAssign", input) }

#[proc_macro_derive(BitAndAssign)]
pub fn bit_and_assign_derive(input: TokenStream) -> TokenStream { bridge::derive("BitAndAssign", input) }

#[proc_macro_derive(BitOrAssign)]
pub fn bit_or_assign_derive(input: TokenStream) -> TokenStream { bridge::derive("BitOrAssign", input) }

#[proc_macro_derive(BitXorAssign)]
pub fn bit_xor_assign_derive(input: TokenStream) -> TokenStream { bridge::derive("BitXorAssign", input) }
