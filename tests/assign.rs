//! The compound-assignment derives on structs: `a op= b` updates every field
//! of `a` in place with the matching field of `b`.

use std::num::Wrapping;
use std::ops::{AddAssign, BitAndAssign, BitOrAssign, BitXorAssign, SubAssign};

macro_rules! all_assign {
    ($($item:item)*) => {$(
        #[derive(fieldops::AddAssign, fieldops::SubAssign, fieldops::BitAndAssign)]
        #[derive(fieldops::BitOrAssign, fieldops::BitXorAssign, Debug, Clone, Copy, PartialEq)]
        $item
    )*};
}

all_assign! {
    struct Named {
        a: u32,
        b: i64,
        c: u8,
    }
    struct Tuple(u16, i32);
    struct EmptyBrace {}
    struct EmptyParen();
    struct Generic<T: Copy, const N: usize = 2>
    where
        T: Default,
    {
        value: T,
        step: T,
    }
}

/// Runs `$check!(op=, op)` for each compound operator and its binary form.
macro_rules! each_op {
    ($check:ident) => {
        $check!(+=, +);
        $check!(-=, -);
        $check!(&=, &);
        $check!(|=, |);
        $check!(^=, ^);
    };
}

#[test]
fn named_fields_update_in_place() {
    let pairs = [
        (Named { a: 0b1100, b: -7, c: 0xA0 }, Named { a: 0b1010, b: 3, c: 0x0F }),
        (Named { a: 4_000_000, b: 1 << 40, c: 77 }, Named { a: 1, b: -(1 << 20), c: 7 }),
    ];
    for (x, y) in pairs {
        macro_rules! check {
            ($assign:tt, $op:tt) => {
                let mut got = x;
                got $assign y;
                assert_eq!(
                    got,
                    Named { a: x.a $op y.a, b: x.b $op y.b, c: x.c $op y.c },
                    "{:?} {} {:?}", x, stringify!($assign), y
                );
            };
        }
        each_op!(check);
    }
}

#[test]
fn tuple_fields_update_in_place() {
    let pairs = [(Tuple(0x7F00, -100), Tuple(0x0FF0, 28)), (Tuple(9, i32::MIN / 2), Tuple(4, 3))];
    for (x, y) in pairs {
        macro_rules! check {
            ($assign:tt, $op:tt) => {
                let mut got = x;
                got $assign y;
                assert_eq!(got, Tuple(x.0 $op y.0, x.1 $op y.1), "{:?} {} {:?}", x, stringify!($assign), y);
            };
        }
        each_op!(check);
    }
}

#[test]
fn updates_accumulate() {
    let mut acc = Named { a: 0, b: 0, c: 0 };
    for i in 1..=4u8 {
        acc += Named { a: u32::from(i), b: -i64::from(i), c: i };
    }
    assert_eq!(acc, Named { a: 10, b: -10, c: 10 });
    acc -= Named { a: 10, b: -10, c: 10 };
    assert_eq!(acc, Named { a: 0, b: 0, c: 0 });
    acc |= Named { a: 0b101, b: 0b011, c: 0b110 };
    acc &= Named { a: 0b100, b: 0b010, c: 0b011 };
    acc ^= Named { a: 0b111, b: 0b111, c: 0b111 };
    assert_eq!(acc, Named { a: 0b011, b: 0b101, c: 0b101 });
}

fn all_assign<T>(mut x: T, y: T) -> T
where
    T: AddAssign + SubAssign + BitAndAssign + BitOrAssign + BitXorAssign + Copy,
{
    x += y;
    x -= y;
    x &= y;
    x |= y;
    x ^= y;
    x
}

#[test]
fn structs_without_fields_and_generic_structs() {
    assert_eq!(all_assign(EmptyBrace {}, EmptyBrace {}), EmptyBrace {});
    assert_eq!(all_assign(EmptyParen(), EmptyParen()), EmptyParen());
    let (x, y) = (0b1001u8, 0b0011u8);
    let got = all_assign(Generic::<u8> { value: x, step: y }, Generic { value: y, step: x });
    assert_eq!((got.value, got.step), (((((x + y) - y) & y) | y) ^ y, ((((y + x) - x) & x) | x) ^ x));
    let mut g: Generic<i64, 0> = Generic { value: -5, step: 1 };
    g += Generic { value: 8, step: 2 };
    assert_eq!(g, Generic { value: 3, step: 3 });
}

/// A field that is not `Copy`: the right operand is moved into the update.
#[derive(Debug, Clone, PartialEq, Default)]
struct Log(Vec<&'static str>);

impl AddAssign for Log {
    fn add_assign(&mut self, mut rhs: Log) {
        self.0.append(&mut rhs.0);
    }
}

#[derive(fieldops::AddAssign, Debug, Clone, PartialEq)]
struct Journal {
    entries: Log,
    total: Wrapping<u8>,
}

#[test]
fn fields_that_are_moved_not_copied() {
    let mut j = Journal { entries: Log(vec!["open"]), total: Wrapping(250) };
    j += Journal { entries: Log(vec!["write", "close"]), total: Wrapping(10) };
    assert_eq!(j, Journal { entries: Log(vec!["open", "write", "close"]), total: Wrapping(4) });
}
