//! The five binary operators on structs: each field of the result is the
//! operator applied to the matching fields of the operands.

use std::num::Wrapping;
use std::ops::{Add, BitAnd, BitOr, BitXor, Sub};

/// Runs `$check!(op)` for each of the five operators the derives provide.
macro_rules! each_op {
    ($check:ident) => {
        $check!(+);
        $check!(-);
        $check!(&);
        $check!(|);
        $check!(^);
    };
}

#[derive(
    fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor, Debug, Clone, Copy, PartialEq,
)]
struct Named {
    a: u32,
    b: i64,
    c: u8,
}

#[derive(
    fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor, Debug, Clone, Copy, PartialEq,
)]
struct Tuple(u16, i32, u64);

#[derive(
    fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor, Debug, Clone, Copy, PartialEq,
)]
struct EmptyBrace {}

#[derive(
    fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor, Debug, Clone, Copy, PartialEq,
)]
struct EmptyParen();

#[derive(
    fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor, Debug, Clone, Copy, PartialEq,
)]
struct Single {
    only: i16,
}

/// Operand pairs whose fields all differ, so a swapped field or a swapped
/// operand (for `-`) shows up in the result. Unsigned left fields are the
/// larger, so `-` does not overflow.
const NAMED_PAIRS: [(Named, Named); 3] = [
    (Named { a: 0b1100, b: -7, c: 0xF0 }, Named { a: 0b1010, b: 3, c: 0x0F }),
    (Named { a: 1_000_000, b: i64::MIN / 4, c: 200 }, Named { a: 999, b: 12_345, c: 55 }),
    (Named { a: 5, b: 0, c: 1 }, Named { a: 5, b: -1, c: 0 }),
];

const TUPLE_PAIRS: [(Tuple, Tuple); 3] = [
    (Tuple(0x7F00, -100, 1 << 40), Tuple(0x0FF0, 28, 3)),
    (Tuple(9, i32::MAX / 2, 77), Tuple(4, -(i32::MAX / 2), 70)),
    (Tuple(1, 0, 0), Tuple(0, 1, 0)),
];

#[test]
fn named_struct_operators_are_field_wise() {
    for (x, y) in NAMED_PAIRS {
        macro_rules! check {
            ($op:tt) => {
                assert_eq!(
                    x $op y,
                    Named { a: x.a $op y.a, b: x.b $op y.b, c: x.c $op y.c },
                    "{:?} {} {:?}", x, stringify!($op), y
                );
            };
        }
        each_op!(check);
    }
}

#[test]
fn tuple_struct_operators_are_field_wise() {
    for (x, y) in TUPLE_PAIRS {
        macro_rules! check {
            ($op:tt) => {
                assert_eq!(
                    x $op y,
                    Tuple(x.0 $op y.0, x.1 $op y.1, x.2 $op y.2),
                    "{:?} {} {:?}", x, stringify!($op), y
                );
            };
        }
        each_op!(check);
    }
}

#[test]
fn a_few_results_worked_by_hand() {
    let x = Named { a: 12, b: -7, c: 0xF0 };
    let y = Named { a: 10, b: 3, c: 0x0F };
    let cases = [
        ("+", x + y, Named { a: 22, b: -4, c: 0xFF }),
        ("-", x - y, Named { a: 2, b: -10, c: 0xE1 }),
        ("&", x & y, Named { a: 8, b: 1, c: 0x00 }),
        ("|", x | y, Named { a: 14, b: -5, c: 0xFF }),
        ("^", x ^ y, Named { a: 6, b: -6, c: 0xFF }),
    ];
    for (op, got, want) in cases {
        assert_eq!(got, want, "x {op} y");
    }
    assert_eq!(Single { only: 300 } - Single { only: 301 }, Single { only: -1 });
}

/// Compiles only if `T` has all five operators with `Output = T`.
fn all_ops<T>(x: T, y: T) -> [T; 5]
where
    T: Add<Output = T> + Sub<Output = T> + BitAnd<Output = T> + BitOr<Output = T> + BitXor<Output = T> + Copy,
{
    [x + y, x - y, x & y, x | y, x ^ y]
}

#[test]
fn structs_without_fields_get_all_operators() {
    assert_eq!(all_ops(EmptyBrace {}, EmptyBrace {}), [EmptyBrace {}; 5]);
    assert_eq!(all_ops(EmptyParen(), EmptyParen()), [EmptyParen(); 5]);
    // The generic helper computes the same as the direct operators.
    let (x, y) = TUPLE_PAIRS[0];
    assert_eq!(all_ops(x, y), [x + y, x - y, x & y, x | y, x ^ y]);
}

/// Fields of different types, each using its own impl of the operator.
#[derive(fieldops::Add, fieldops::Sub, Debug, Clone, Copy, PartialEq)]
struct Measure {
    length: f64,
    ticks: Wrapping<u8>,
    inner: Tuple,
}

#[derive(fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor, Debug, Clone, Copy, PartialEq)]
struct Flags {
    enabled: bool,
    mask: u8,
}

#[test]
fn each_field_uses_its_own_types_operator() {
    let x = Measure { length: 2.5, ticks: Wrapping(250), inner: Tuple(3, 4, 5) };
    let y = Measure { length: 0.25, ticks: Wrapping(10), inner: Tuple(1, 1, 1) };
    assert_eq!(x + y, Measure { length: 2.75, ticks: Wrapping(4), inner: Tuple(4, 5, 6) });
    assert_eq!(x - y, Measure { length: 2.25, ticks: Wrapping(240), inner: Tuple(2, 3, 4) });

    let f = Flags { enabled: true, mask: 0b0110 };
    let g = Flags { enabled: false, mask: 0b0011 };
    let cases = [
        (f & g, Flags { enabled: false, mask: 0b0010 }),
        (f | g, Flags { enabled: true, mask: 0b0111 }),
        (f ^ g, Flags { enabled: true, mask: 0b0101 }),
        (f ^ f, Flags { enabled: false, mask: 0 }),
    ];
    for (got, want) in cases {
        assert_eq!(got, want);
    }
}
