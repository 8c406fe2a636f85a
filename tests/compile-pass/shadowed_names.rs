//! The generated code names the traits by absolute paths, so local items that
//! share their names (a module `core`, traits `Add`, a type `Result`, a type
//! called `Output`) change nothing.
#![allow(dead_code)]

mod core {}
trait Add {}
trait AddAssign {}
type Result = ();

#[derive(fieldops::Add, fieldops::AddAssign, Debug, Clone, Copy, PartialEq)]
struct Output {
    v: i32,
}

#[derive(fieldops::Add, Debug, PartialEq)]
enum Choice {
    One(i8),
    Two,
}

fn main() {
    let mut o = Output { v: 2 } + Output { v: 3 };
    o += Output { v: 10 };
    assert_eq!(o, Output { v: 15 });
    assert_eq!(Choice::One(1) + Choice::One(2), Ok(Choice::One(3)));
    assert_eq!(Choice::Two + Choice::Two, Err("Cannot add() unit variants"));
}
