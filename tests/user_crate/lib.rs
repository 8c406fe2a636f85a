//! A user's crate with all ten derives, as `tests/clients.rs` builds it: a
//! `no_std` library, linted by `cargo clippy` and tested by `cargo test` in
//! edition 2018, 2021 and 2024 crates.
#![no_std]

#[cfg(test)]
extern crate std;

use fieldops::{
    Add, AddAssign, BitAnd, BitAndAssign, BitOr, BitOrAssign, BitXor, BitXorAssign, Sub, SubAssign,
};

/// Named fields, every derive by its imported name. The field names are
/// keywords in some editions (`async` from 2018, `gen` from 2024), so they
/// must come back raw.
#[derive(Add, Sub, BitAnd, BitOr, BitXor, AddAssign, SubAssign, BitAndAssign, BitOrAssign, BitXorAssign)]
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Counters {
    pub r#async: u32,
    pub r#gen: u32,
    pub plain: u32,
}

/// Tuple fields, every derive by path.
#[derive(fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor)]
#[derive(::fieldops::AddAssign, ::fieldops::SubAssign, ::fieldops::BitAndAssign)]
#[derive(::fieldops::BitOrAssign, ::fieldops::BitXorAssign)]
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Pair(pub i64, pub u8);

/// A generic struct with a where clause and a const parameter with a default.
#[derive(Add, Sub, BitAnd, BitOr, BitXor, AddAssign, SubAssign, BitAndAssign, BitOrAssign, BitXorAssign)]
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Span<T, const N: usize = 1>
where
    T: Copy,
{
    pub start: T,
    pub len: T,
}

/// No fields at all: every operator gives `Empty {}`.
#[derive(Add, Sub, BitAnd, BitOr, BitXor, AddAssign, SubAssign, BitAndAssign, BitOrAssign, BitXorAssign)]
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Empty {}

/// An enum: the binary derives, each returning a `Result`.
#[derive(Add, Sub, BitAnd, BitOr, BitXor, Debug, Clone, Copy, PartialEq, Eq)]
pub enum Level {
    Off,
    Low(u8),
    High { value: u16, boost: u16 },
}

#[cfg(test)]
mod tests {
    use super::{Counters, Empty, Level, Pair, Span};

    #[test]
    fn binary_operators_combine_every_field() {
        let a = Counters { r#async: 12, r#gen: 10, plain: 6 };
        let b = Counters { r#async: 10, r#gen: 3, plain: 5 };
        let cases = [
            (a + b, Counters { r#async: 22, r#gen: 13, plain: 11 }),
            (a - b, Counters { r#async: 2, r#gen: 7, plain: 1 }),
            (a & b, Counters { r#async: 8, r#gen: 2, plain: 4 }),
            (a | b, Counters { r#async: 14, r#gen: 11, plain: 7 }),
            (a ^ b, Counters { r#async: 6, r#gen: 9, plain: 3 }),
        ];
        for (got, want) in cases {
            assert_eq!(got, want);
        }
        assert_eq!(Pair(-4, 0b1100) + Pair(10, 0b0011), Pair(6, 0b1111));
        assert_eq!(Pair(5, 0b1100) ^ Pair(3, 0b1010), Pair(6, 0b0110));
        let s: Span<u16> = Span { start: 7, len: 2 };
        assert_eq!(s - Span { start: 3, len: 1 }, Span { start: 4, len: 1 });
        assert_eq!(Empty {} | Empty {}, Empty {});
    }

    #[test]
    fn assignments_update_every_field_in_place() {
        let mut p = Pair(100, 0b0000_1111);
        p += Pair(1, 0);
        p -= Pair(11, 0);
        p &= Pair(-1, 0b0011_1100);
        p |= Pair(0, 0b1000_0000);
        p ^= Pair(0, 0b0000_0100);
        assert_eq!(p, Pair(90, 0b1000_1000));
        let mut c = Counters { r#async: 1, r#gen: 2, plain: 3 };
        c += c;
        c ^= Counters { r#async: 2, r#gen: 0, plain: 1 };
        assert_eq!(c, Counters { r#async: 0, r#gen: 4, plain: 7 });
        let mut s: Span<i32, 4> = Span { start: 1, len: 1 };
        s -= Span { start: 3, len: 0 };
        assert_eq!(s, Span { start: -2, len: 1 });
        let mut e = Empty {};
        e &= Empty {};
        assert_eq!(e, Empty {});
    }

    #[test]
    fn enum_operators_return_results() {
        assert_eq!(Level::Low(2) + Level::Low(3), Ok(Level::Low(5)));
        assert_eq!(
            Level::High { value: 6, boost: 1 } & Level::High { value: 3, boost: 1 },
            Ok(Level::High { value: 2, boost: 1 })
        );
        assert_eq!(Level::Off | Level::Off, Err("Cannot bitor() unit variants"));
        assert_eq!(Level::Low(1) - Level::Off, Err("Trying to sub mismatched enum variants"));
    }
}
