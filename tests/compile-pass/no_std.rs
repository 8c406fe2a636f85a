//! Every derive in a `no_std` crate: the generated code names only `core`.
#![no_std]

#[derive(fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor)]
#[derive(fieldops::AddAssign, fieldops::SubAssign, fieldops::BitAndAssign)]
#[derive(fieldops::BitOrAssign, fieldops::BitXorAssign)]
pub struct Point<T> {
    pub x: T,
    pub y: T,
}

#[derive(fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor)]
pub enum Reading {
    Empty,
    Value(u32),
}

pub fn combine(a: Point<u8>, b: Point<u8>, c: Point<u8>) -> Point<u8> {
    let mut p = (a + b) ^ c;
    p -= Point { x: 1, y: 1 };
    p
}

pub fn read(a: Reading, b: Reading) -> Result<Reading, &'static str> {
    a | b
}
