//! Inputs as rustc hands them over from real code: raw identifiers, and
//! fragments captured by `macro_rules!` (which arrive wrapped in invisible
//! groups).

use std::num::Wrapping;

#[derive(fieldops::Add, fieldops::Sub, fieldops::BitXor, Debug, Clone, Copy, PartialEq)]
struct Keywords {
    r#type: i32,
    r#match: u8,
    r#fn: i64,
    r#async: u16,
}

#[derive(fieldops::Add, fieldops::BitOr, Debug, Clone, Copy, PartialEq)]
struct r#Raw {
    r#value: u8,
}

#[test]
fn raw_identifiers_as_field_and_type_names() {
    let x = Keywords { r#type: 10, r#match: 0b0110, r#fn: -3, r#async: 7 };
    let y = Keywords { r#type: 5, r#match: 0b0011, r#fn: 4, r#async: 2 };
    assert_eq!(x + y, Keywords { r#type: 15, r#match: 0b1001, r#fn: 1, r#async: 9 });
    assert_eq!(x - y, Keywords { r#type: 5, r#match: 0b0011, r#fn: -7, r#async: 5 });
    assert_eq!(x ^ y, Keywords { r#type: 15, r#match: 0b0101, r#fn: -7, r#async: 5 });
    assert_eq!(Raw { value: 1 } + r#Raw { r#value: 2 }, Raw { value: 3 });
    assert_eq!(Raw { value: 0b01 } | Raw { value: 0b10 }, Raw { value: 0b11 });
}

/// Named fields whose visibility, name and type each come from a capture.
macro_rules! named {
    ($vis:vis struct $name:ident { $($fvis:vis $field:ident : $ty:ty),* $(,)? }) => {
        #[derive(fieldops::Add, fieldops::Sub, fieldops::BitAnd, Debug, Clone, Copy, PartialEq)]
        $vis struct $name { $($fvis $field: $ty),* }
    };
}

/// A tuple struct with captured types and generics.
macro_rules! tuple {
    ($name:ident < $param:ident : $bound:path > ( $($ty:ty),* )) => {
        #[derive(fieldops::Add, fieldops::BitXor, Debug, Clone, Copy, PartialEq)]
        pub struct $name<$param: $bound>($param, $($ty),*);
    };
}

/// A whole item, derive attribute added around it.
macro_rules! with_derives {
    ($item:item) => {
        #[derive(fieldops::Add, fieldops::Sub, Debug, Clone, Copy, PartialEq)]
        $item
    };
}

named!(
    pub struct Captured {
        pub a: i32,
        pub(crate) b: Wrapping<u8>,
        c: std::primitive::u64,
    }
);
tuple!(Pair<T: Copy>(i64, Wrapping<i8>));
with_derives! {
    pub struct Whole {
        pub left: i32,
        right: f32,
    }
}

#[test]
fn fields_from_macro_captures() {
    let x = Captured { a: 9, b: Wrapping(200), c: 0b1110 };
    let y = Captured { a: -4, b: Wrapping(100), c: 0b0111 };
    assert_eq!(x + y, Captured { a: 5, b: Wrapping(44), c: 0b10101 });
    assert_eq!(x - y, Captured { a: 13, b: Wrapping(100), c: 0b0111 });
    assert_eq!(x & y, Captured { a: 9 & -4, b: Wrapping(200 & 100), c: 0b0110 });
}

#[test]
fn tuple_and_generics_from_macro_captures() {
    let x = Pair(1u8, -20i64, Wrapping(100i8));
    let y = Pair(2u8, 5i64, Wrapping(100i8));
    assert_eq!(x + y, Pair(3, -15, Wrapping(-56)));
    assert_eq!(x ^ y, Pair(3, -20 ^ 5, Wrapping(0)));
}

#[test]
fn whole_item_from_a_capture() {
    let x = Whole { left: 3, right: 0.5 };
    let y = Whole { left: 4, right: 2.0 };
    assert_eq!(x + y, Whole { left: 7, right: 2.5 });
    assert_eq!(x - y, Whole { left: -1, right: -1.5 });
}
