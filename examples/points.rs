//! Points and vectors on an integer grid, with their operators derived.
//!
//! Run with `cargo run --example points`.

use fieldops::{Add, AddAssign, BitAnd, BitAndAssign, BitOr, BitOrAssign, BitXor, BitXorAssign, Sub, SubAssign};

/// A position on the grid.
#[derive(
    Add,
    Sub,
    BitAnd,
    BitOr,
    BitXor,
    Debug,
    Clone,
    Copy,
    PartialEq,
    AddAssign,
    SubAssign,
    BitAndAssign,
    BitOrAssign,
    BitXorAssign,
)]
struct Point {
    x: i32,
    y: i32,
}

/// A displacement: a tuple struct.
#[derive(Add, Sub, Debug, Clone, Copy, PartialEq, AddAssign, SubAssign)]
struct Vector(i32, i32);

/// Which of eight layers a cell is on, as a bit mask.
#[derive(BitAnd, BitOr, BitXor, Debug, Clone, Copy, PartialEq)]
struct Layers(u8);

/// A reading that may be missing; combining needs two of the same kind.
#[derive(Add, Sub, Debug, Clone, Copy, PartialEq)]
enum Reading {
    Missing,
    At(Point),
}

fn main() {
    let a = Point { x: 3, y: 12 };
    let b = Point { x: 5, y: 10 };
    println!("a = {a:?}, b = {b:?}");
    println!("a + b = {:?}", a + b);
    println!("a - b = {:?}", a - b);
    println!("a & b = {:?}", a & b);
    println!("a | b = {:?}", a | b);
    println!("a ^ b = {:?}", a ^ b);

    let mut walker = Point { x: 0, y: 0 };
    for step in [Point { x: 1, y: 0 }, Point { x: 0, y: 2 }, Point { x: -3, y: 1 }] {
        walker += step;
    }
    println!("after three steps the walker is at {walker:?}");
    walker -= Point { x: 1, y: 1 };
    walker |= Point { x: 0b100, y: 0 };
    walker &= Point { x: !0, y: 0b10 };
    walker ^= Point { x: 1, y: 1 };
    println!("after masking it is at {walker:?}");

    let mut v = Vector(2, -1) + Vector(1, 1);
    v -= Vector(0, 5);
    println!("Vector(2, -1) + Vector(1, 1) - Vector(0, 5) = {v:?}");

    let ground = Layers(0b0000_0011);
    let roof = Layers(0b0000_0110);
    println!("ground & roof = {:08b}", (ground & roof).0);
    println!("ground | roof = {:08b}", (ground | roof).0);
    println!("ground ^ roof = {:08b}", (ground ^ roof).0);

    println!("At(a) + At(b) = {:?}", Reading::At(a) + Reading::At(b));
    println!("Missing + Missing = {:?}", Reading::Missing + Reading::Missing);
    println!("At(a) - Missing = {:?}", Reading::At(a) - Reading::Missing);
}
