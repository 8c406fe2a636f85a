// Input of the preview's command-line test: `fieldops-preview --plain
// sample.rs` must print sample.stdout and sample.stderr and exit with 1.
use fieldops::{Add, BitOr, BitOrAssign};

/// A mask of eight flags.
#[derive(Clone, Copy, BitOr, BitOrAssign, Debug)]
pub struct Mask(u8);

mod geometry {
    #[derive(fieldops::Add, ::fieldops::SubAssign)]
    pub struct Point<T> {
        pub x: T,
        pub y: T,
    }
}

#[derive(Add)]
enum Reading {
    Missing,
    At(i32),
}

// Refused: a unit struct has no fields to combine.
#[derive(Debug, Add)]
struct Marker;

// Another crate's derive of the same name is not ours.
#[derive(other::Add)]
struct Theirs(u8);
