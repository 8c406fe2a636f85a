//! Tokens copied from the item into the impl meet new neighbours there: a
//! parameter's `:` or last bound is followed by an added bound, its bounds by
//! a `,` or `>` where the item had a default, a where clause by the impl's
//! body. rustc hands such a token over Joint when punctuation followed it
//! directly (`<T:>`, `Copy+>`, `u64>=`), and a copy that kept that spacing
//! would glue it to the new neighbour (`:` `::core` reads as `:::core`).
//! Every definition here is written without spaces where it matters, and
//! compiling this file is the check: rustc parses and type-checks each impl.
#![allow(dead_code, clippy::type_complexity)]

use std::marker::PhantomData;
use std::ops::{Add, AddAssign};

/// A field that carries a lifetime and has every operator used here.
#[derive(Debug, Clone, Copy, PartialEq)]
struct Tag<'a>(PhantomData<&'a ()>);
const TAG: Tag<'static> = Tag(PhantomData);
impl<'a> Add for Tag<'a> {
    type Output = Self;
    fn add(self, _: Self) -> Self {
        self
    }
}
impl<'a> AddAssign for Tag<'a> {
    fn add_assign(&mut self, _: Self) {}
}

// A type parameter's `:` directly before `>`, `,` and `=`.
#[derive(fieldops::Add, fieldops::AddAssign, Debug, Clone, Copy, PartialEq)]
struct ColonThenAngle<T>(T);
#[derive(fieldops::Add, fieldops::AddAssign, Debug, Clone, Copy, PartialEq)]
struct ColonThenComma<T, U>(T, U);
#[derive(fieldops::Add, fieldops::AddAssign, Debug, Clone, Copy, PartialEq)]
struct ColonThenEquals<T = u8>(T);
// Any attribute on the parameter will do: this one is always true.
#[allow(clippy::non_minimal_cfg)]
#[derive(fieldops::Add, fieldops::AddAssign)]
struct AttributeThenColon<#[cfg(all())] T>(T);
#[derive(fieldops::Add, fieldops::BitOr)]
enum EnumColon<T> {
    A(T),
    B,
}

// A trailing `+` directly before `>`, `,` and `=`.
#[derive(fieldops::Add, fieldops::AddAssign, Debug, Clone, Copy, PartialEq)]
struct PlusThenAngle<T: Copy>(T);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct PlusThenComma<T: Copy, U>(T, U);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct PlusThenEquals<T: Copy = u8>(T);

// A bound's closing `>` directly before `>`, `,` and `=` (`>>`, `>=`).
#[derive(fieldops::Add, fieldops::AddAssign, Debug, Clone, Copy, PartialEq)]
struct AngleThenAngle<T: Into<u64>>(T);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct AngleThenComma<T: Into<u64>, U>(T, U);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct AngleThenEquals<T: Into<u64> = u8>(T);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct AnglesThenEquals<T: Into<Option<u8>> = u8>(T);

// Lifetimes: an empty bound list, a trailing `+`, a lifetime right after `:`.
#[derive(fieldops::Add, fieldops::AddAssign)]
struct LifetimeColon<'a, T>(Tag<'a>, T);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct LifetimePlus<'a, 'b: 'a>(Tag<'a>, Tag<'b>);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct OutlivesThenAngle<'a, T: 'a>(Tag<'a>, T);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct OutlivesPlusThenAngle<'a, T: 'a>(Tag<'a>, T);

// Const parameters: the type directly before a default's `=`, and defaults
// of every form, which the impl drops.
#[derive(fieldops::Add, fieldops::AddAssign)]
struct ConstDefault<T, const N: usize = 3>(T);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct ConstBlockDefault<T, const B: bool = { 1 < 2 }, const M: i8 = -1>(T);
#[derive(fieldops::Add, fieldops::AddAssign)]
struct ConstThenType<const N: usize, T>(T);

// Where clauses: a trailing `+` before the `;` or `{`, a trailing `,`, and
// no predicate at all (the impl then has no where clause).
#[derive(fieldops::Add, fieldops::AddAssign)]
struct WherePlus<T>(T)
where
    T: Copy;
#[derive(fieldops::Add, fieldops::AddAssign)]
struct WhereComma<T>
where
    T: Into<u64>,
{
    t: T,
}
#[derive(fieldops::Add, fieldops::AddAssign)]
struct WhereEmpty<T> {
    t: T,
}
#[derive(fieldops::Add, fieldops::AddAssign)]
struct WhereEmptyTuple<T>(T);
#[derive(fieldops::Add)]
enum WhereEmptyEnum<T> {
    A(T),
}

#[test]
fn the_impls_compute_field_by_field() {
    assert_eq!(ColonThenAngle(1) + ColonThenAngle(2), ColonThenAngle(3));
    assert_eq!(ColonThenComma(1, 2.5) + ColonThenComma(2, 0.5), ColonThenComma(3, 3.0));
    let mut c = ColonThenEquals(5u8);
    c += ColonThenEquals(6);
    assert_eq!(c, ColonThenEquals(11));
    assert_eq!(PlusThenAngle(1u8) + PlusThenAngle(1), PlusThenAngle(2));
    assert_eq!(AngleThenAngle(4u32) + AngleThenAngle(5), AngleThenAngle(9));
    let e = EnumColon::A(1) + EnumColon::A(2);
    assert!(matches!(e, Ok(EnumColon::A(3))));
    let mut w = WhereEmpty { t: 1 };
    w += WhereEmpty { t: 2 };
    assert_eq!(w.t, 3);
    let l = LifetimePlus(TAG, TAG) + LifetimePlus(TAG, TAG);
    assert_eq!((l.0, l.1), (TAG, TAG));
    assert_eq!((ConstDefault::<i32>(1) + ConstDefault(2)).0, 3);
}
