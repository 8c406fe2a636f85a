//! Generic type definitions: every parameter form and where clauses pass
//! through to the impl, and the operators still work field by field.

use std::fmt::Debug;
use std::marker::PhantomData;
use std::ops::{Add, BitAnd, BitOr, BitXor, Sub};

/// A zero-sized field that has every operator whatever `T` is, so a
/// parameter that only a marker uses can still be part of an operand.
struct Marker<T: ?Sized>(PhantomData<T>);

impl<T: ?Sized> Marker<T> {
    const NEW: Self = Marker(PhantomData);
}
impl<T: ?Sized> Clone for Marker<T> {
    fn clone(&self) -> Self {
        *self
    }
}
impl<T: ?Sized> Copy for Marker<T> {}
impl<T: ?Sized> PartialEq for Marker<T> {
    fn eq(&self, _: &Self) -> bool {
        true
    }
}
impl<T: ?Sized> Debug for Marker<T> {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("Marker")
    }
}
macro_rules! marker_op {
    ($($trait:ident $method:ident),*) => {$(
        impl<T: ?Sized> $trait for Marker<T> {
            type Output = Self;
            fn $method(self, _: Self) -> Self {
                self
            }
        }
    )*};
}
marker_op!(Add add, Sub sub, BitAnd bitand, BitOr bitor, BitXor bitxor);

#[derive(fieldops::Add, fieldops::Sub, fieldops::BitXor, Debug, Clone, Copy, PartialEq)]
struct Plain<T> {
    a: T,
    b: T,
}

#[derive(fieldops::Add, fieldops::Sub, Debug, Clone, Copy, PartialEq)]
struct Bounded<T: Copy + Default, U: Debug>(T, U);

#[derive(fieldops::Add, fieldops::BitOr, Debug, Clone, Copy, PartialEq)]
struct TrailingPlus<T: Copy> {
    v: T,
}

#[derive(fieldops::Add, fieldops::Sub, Debug, Clone, Copy, PartialEq)]
struct Defaulted<T = i32, U = u8> {
    t: T,
    u: U,
}

#[derive(fieldops::Add, fieldops::BitAnd, Debug, Clone, Copy, PartialEq)]
struct Lifetimes<'a, 'b: 'a, T: 'b> {
    value: T,
    borrow: Marker<&'a &'b T>,
}

#[derive(fieldops::Add, fieldops::Sub, Debug, Clone, Copy, PartialEq)]
struct ConstParams<T, const N: usize = 3, const M: u8 = { 1 + 1 }> {
    value: T,
    shape: Marker<[T; N]>,
    code: Marker<Code<M>>,
}

struct Code<const M: u8>;

#[derive(fieldops::Add, fieldops::Sub, fieldops::BitXor, Debug, Clone, Copy, PartialEq)]
struct WithWhere<T, U>
where
    T: Copy + Into<i64>,
    U: Copy,
    for<'x> &'x U: Add<&'x U, Output = U>,
{
    t: T,
    u: U,
}

#[derive(fieldops::Add, fieldops::Sub, Debug, Clone, Copy, PartialEq)]
struct TupleWhere<T>(T, T)
where
    T: Copy;

/// `Unit` appears in no field's value, only in a marker.
#[derive(fieldops::Add, fieldops::Sub, Debug, Clone, Copy, PartialEq)]
struct Tagged<Unit> {
    amount: f64,
    unit: Marker<Unit>,
}

#[derive(
    fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor, Debug, Clone, Copy, PartialEq,
)]
struct Everything<'a, T: Copy + 'a, const N: usize, U = i64>
where
    U: Copy,
{
    t: T,
    u: U,
    m: Marker<&'a [T; N]>,
}

#[test]
fn one_type_parameter_instantiated_several_ways() {
    assert_eq!(Plain { a: 1, b: 2 } + Plain { a: 10, b: 20 }, Plain { a: 11, b: 22 });
    assert_eq!(Plain { a: 1.5, b: -2.0 } - Plain { a: 0.5, b: 1.0 }, Plain { a: 1.0, b: -3.0 });
    assert_eq!(Plain { a: true, b: false } ^ Plain { a: true, b: true }, Plain { a: false, b: true });
    let nested = Plain { a: Plain { a: 1u8, b: 2 }, b: Plain { a: 3, b: 4 } };
    assert_eq!(nested + nested, Plain { a: Plain { a: 2, b: 4 }, b: Plain { a: 6, b: 8 } });
}

#[test]
fn bounds_of_every_shape_are_kept() {
    assert_eq!(Bounded(3u16, 4i8) + Bounded(5, -6), Bounded(8, -2));
    assert_eq!(Bounded(3u16, 4i8) - Bounded(1, 6), Bounded(2, -2));
    assert_eq!(TrailingPlus { v: 40u64 } + TrailingPlus { v: 2 }, TrailingPlus { v: 42 });
    assert_eq!(TrailingPlus { v: 0b01u8 } | TrailingPlus { v: 0b10 }, TrailingPlus { v: 0b11 });
}

#[test]
fn defaults_apply_and_can_be_overridden() {
    let default: Defaulted = Defaulted { t: 7, u: 250 } + Defaulted { t: -9, u: 5 };
    assert_eq!(default, Defaulted { t: -2i32, u: 255u8 });
    let explicit: Defaulted<f32, i64> = Defaulted { t: 1.5, u: -1 } - Defaulted { t: 0.5, u: 1 };
    assert_eq!(explicit, Defaulted { t: 1.0, u: -2 });
}

#[test]
fn lifetimes_with_bounds() {
    let x: Lifetimes<'_, 'static, u32> = Lifetimes { value: 6, borrow: Marker::NEW };
    let y = Lifetimes { value: 3, borrow: Marker::NEW };
    assert_eq!((x + y).value, 9);
    assert_eq!((x & y).value, 2);
}

#[test]
fn const_parameters_with_defaults() {
    let d: ConstParams<i32> = ConstParams { value: 10, shape: Marker::NEW, code: Marker::NEW };
    assert_eq!((d + d).value, 20);
    let e: ConstParams<u8, 0, 9> = ConstParams { value: 9, shape: Marker::NEW, code: Marker::NEW };
    assert_eq!((e - ConstParams { value: 4, shape: Marker::NEW, code: Marker::NEW }).value, 5);
}

#[test]
fn where_clauses_are_kept() {
    let x = WithWhere { t: 5i8, u: 1.25f64 };
    let y = WithWhere { t: 3i8, u: 0.25f64 };
    assert_eq!(x + y, WithWhere { t: 8, u: 1.5 });
    assert_eq!(x - y, WithWhere { t: 2, u: 1.0 });
    assert_eq!(WithWhere { t: 6u32, u: 3i64 } ^ WithWhere { t: 3, u: 5 }, WithWhere { t: 5, u: 6 });
    assert_eq!(TupleWhere(1, 2) + TupleWhere(3, 4), TupleWhere(4, 6));
    assert_eq!(TupleWhere(1.0, 2.0) - TupleWhere(3.0, 4.0), TupleWhere(-2.0, -2.0));
}

#[test]
fn a_parameter_only_a_marker_uses() {
    let x: Tagged<i8> = Tagged { amount: 1.5, unit: Marker::NEW };
    let y = Tagged { amount: 0.25, unit: Marker::NEW };
    assert_eq!((x + y).amount, 1.75);
    assert_eq!((x - y).amount, 1.25);
}

#[test]
fn every_parameter_kind_together() {
    let x: Everything<'static, u8, 4> = Everything { t: 0b1100, u: 100, m: Marker::NEW };
    let y = Everything { t: 0b1010, u: 23, m: Marker::NEW };
    let cases = [(x + y, 22, 123), (x - y, 2, 77), (x & y, 8, 4), (x | y, 14, 119), (x ^ y, 6, 115)];
    for (i, (got, t, u)) in cases.into_iter().enumerate() {
        assert_eq!((got.t, got.u), (t, u), "case {i}");
    }
}
