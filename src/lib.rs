//! Derives for the core operator traits, implemented field by field.
//!
//! `#[derive(fieldops::Add)]` on a struct gives it `a + b`: each field of the
//! result is the matching fields of `a` and `b` added. `Sub`, `BitAnd`, `BitOr`
//! and `BitXor` do the same for `-`, `&`, `|` and `^`, and the five `*Assign`
//! derives for `+=`, `-=`, `&=`, `|=` and `^=`, which update every field in place.
//!
//! ```
//! #[derive(fieldops::Add, fieldops::BitXor, fieldops::AddAssign, Debug, PartialEq)]
//! struct Point {
//!     x: i32,
//!     y: i32,
//! }
//!
//! assert_eq!(Point { x: 1, y: 2 } + Point { x: 10, y: 20 }, Point { x: 11, y: 22 });
//! assert_eq!(Point { x: 6, y: 5 } ^ Point { x: 3, y: 5 }, Point { x: 5, y: 0 });
//!
//! let mut p = Point { x: 1, y: 1 };
//! p += Point { x: 2, y: 3 };
//! assert_eq!(p, Point { x: 3, y: 4 });
//! ```
//!
//! # The derives
//!
//! | derive           | gives       | on structs with fields     | on enums                          | refuses                 |
//! | ---------------- | ----------- | -------------------------- | --------------------------------- | ----------------------- |
//! | [`Add`]          | `a + b`     | `Output = Self`            | `Output = Result<Self, &'static str>` | unit structs, unions |
//! | [`Sub`]          | `a - b`     | `Output = Self`            | `Output = Result<Self, &'static str>` | unit structs, unions |
//! | [`BitAnd`]       | `a & b`     | `Output = Self`            | `Output = Result<Self, &'static str>` | unit structs, unions |
//! | [`BitOr`]        | `a \| b`    | `Output = Self`            | `Output = Result<Self, &'static str>` | unit structs, unions |
//! | [`BitXor`]       | `a ^ b`     | `Output = Self`            | `Output = Result<Self, &'static str>` | unit structs, unions |
//! | [`AddAssign`]    | `a += b`    | in place                   | refused                           | unit structs, enums, unions |
//! | [`SubAssign`]    | `a -= b`    | in place                   | refused                           | unit structs, enums, unions |
//! | [`BitAndAssign`] | `a &= b`    | in place                   | refused                           | unit structs, enums, unions |
//! | [`BitOrAssign`]  | `a \|= b`   | in place                   | refused                           | unit structs, enums, unions |
//! | [`BitXorAssign`] | `a ^= b`    | in place                   | refused                           | unit structs, enums, unions |
//!
//! "With fields" takes in named fields, tuple fields and none at all: `struct E {}`
//! and `struct T();` are fine; only the unit struct `struct U;` is refused.
//!
//! # What they generate
//!
//! One `impl` of the trait, whose method calls the same method on every field,
//! in declaration order. For `#[derive(fieldops::Add)]` on `Point` above:
//!
//! ```
//! # struct Point { x: i32, y: i32 }
//! impl ::core::ops::Add for Point {
//!     type Output = Point;
//!     #[inline]
//!     fn add(self, rhs: Point) -> Point {
//!         Point {
//!             x: self.x.add(rhs.x),
//!             y: self.y.add(rhs.y)
//!         }
//!     }
//! }
//! ```
//!
//! Paths are absolute (`::core::ops::Add`), so local items named `core`, `Add` or
//! `Result` do not get in the way, and only `core` is named, so the derives work
//! in `#![no_std]` crates.
//!
//! ## Type parameters
//!
//! Every type parameter gets one more bound: `T: ::core::ops::Add<Output = T>` for
//! the binary operators (with `Sub`, `BitAnd`, … in place of `Add`) and
//! `T: ::core::ops::AddAssign` for the assignments. Lifetimes, const parameters,
//! defaults (dropped in the impl, as Rust requires) and where clauses carry over
//! as written:
//!
//! ```
//! # struct Pair<T> { a: T, b: T }
//! impl<T: ::core::ops::Add<Output = T>> ::core::ops::Add for Pair<T> {
//!     type Output = Pair<T>;
//!     #[inline]
//!     fn add(self, rhs: Pair<T>) -> Pair<T> {
//!         Pair {
//!             a: self.a.add(rhs.a),
//!             b: self.b.add(rhs.b)
//!         }
//!     }
//! }
//! impl<T: ::core::ops::AddAssign> ::core::ops::AddAssign for Pair<T> {
//!     #[inline]
//!     fn add_assign(&mut self, rhs: Pair<T>) {
//!         self.a.add_assign(rhs.a);
//!         self.b.add_assign(rhs.b);
//!     }
//! }
//! ```
//!
//! The bound goes on every type parameter, whether a field needs it or not.
//!
//! # Enums
//!
//! On an enum, `Add`, `Sub`, `BitAnd`, `BitOr` and `BitXor` produce
//! `Result<Self, &'static str>`, since two values of different variants have no
//! field-wise combination:
//!
//! - two values of the same variant with fields (tuple or named, also `V()` and
//!   `V {}`) give `Ok` with the fields combined;
//! - two values of the same unit variant give `Err("Cannot add() unit variants")`;
//! - two values of different variants give
//!   `Err("Trying to add mismatched enum variants")`,
//!
//! with the operator's method name (`sub`, `bitand`, `bitor`, `bitxor`) in place
//! of `add`.
//!
//! ```
//! #[derive(fieldops::Add, fieldops::BitOr, Debug, PartialEq)]
//! enum Shape {
//!     Circle(u32),
//!     Rect { w: u32, h: u32 },
//!     Empty,
//! }
//!
//! assert_eq!(Shape::Circle(1) + Shape::Circle(2), Ok(Shape::Circle(3)));
//! assert_eq!(
//!     Shape::Rect { w: 1, h: 2 } | Shape::Rect { w: 4, h: 8 },
//!     Ok(Shape::Rect { w: 5, h: 10 })
//! );
//! assert_eq!(Shape::Empty + Shape::Empty, Err("Cannot add() unit variants"));
//! assert_eq!(Shape::Circle(1) | Shape::Empty, Err("Trying to bitor mismatched enum variants"));
//! ```
//!
//! The generated `add` is one `match` over both operands:
//!
//! ```
//! # enum Shape { Circle(u32), Rect { w: u32, h: u32 }, Empty }
//! impl ::core::ops::Add for Shape {
//!     type Output = ::core::result::Result<Shape, &'static str>;
//!     #[inline]
//!     fn add(self, rhs: Shape) -> ::core::result::Result<Shape, &'static str> {
//!         match (self, rhs) {
//!             (Shape::Circle(__l_0), Shape::Circle(__r_0)) => {
//!                 ::core::result::Result::Ok(Shape::Circle(__l_0.add(__r_0)))
//!             },
//!             (Shape::Rect { w: __l_0, h: __l_1 }, Shape::Rect { w: __r_0, h: __r_1 }) => {
//!                 ::core::result::Result::Ok(Shape::Rect {
//!                     w: __l_0.add(__r_0),
//!                     h: __l_1.add(__r_1)
//!                 })
//!             },
//!             (Shape::Empty, Shape::Empty) => ::core::result::Result::Err("Cannot add() unit variants"),
//!             _ => ::core::result::Result::Err("Trying to add mismatched enum variants")
//!         }
//!     }
//! }
//! ```
//!
//! The last arm is there only when the enum has two variants or more; an enum
//! without variants gets an empty `match`. The `*Assign` derives refuse enums:
//! an assignment has no way to report the mismatch.
//!
//! # Refusals
//!
//! A derive that cannot apply to its item makes rustc report an error at the
//! derive, `error: proc-macro derive panicked`, with the reason as its
//! `help: message`:
//!
//! | the item                                    | message                                        |
//! | ------------------------------------------- | ---------------------------------------------- |
//! | a unit struct, with any derive              | `Unit structs cannot use derive(Add)`          |
//! | a union, with a binary operator             | `Only structs and enums can use derive(Add)`   |
//! | an enum or a union, with an `*Assign` derive | `Only structs can use derive(AddAssign)`      |
//! | something the parser does not accept        | ``called `Result::unwrap()` on an `Err` value: Error("…")`` |
//!
//! each with the derive's own name. The last one is for input that rustc hands
//! over but the derives do not know, such as the experimental `unsafe` fields.
//!
//! ```compile_fail
//! #[derive(fieldops::Add)]
//! struct Marker;
//! ```
//!
//! # Seeing the expansion
//!
//! The repository builds `fieldops-preview`, which prints the impls the derives
//! generate for the items of a Rust file, without compiling it:
//!
//! ```text
//! cmake -S . -B build && cmake --build build --target fieldops-preview
//! build/fieldops-preview src/geometry.rs
//! ```
//!
//! It names each item with its file and line, lays the impls out through
//! `rustfmt` when it is on `PATH` (with `--plain`, or without rustfmt, a layout of
//! its own that keeps every token as generated), and reports a refusal as
//! `FILE:LINE: error: …` at the derive.
//!
//! # Building
//!
//! The derives are expanded by a C++17 engine that the build script compiles
//! and links into this proc-macro. It needs a C++17 compiler: `CXX` (or
//! `HOST_CXX`, or `CXX_<host triple>`) chooses it (default `c++`, `clang++` on
//! macOS and the BSDs, `cl.exe` for MSVC), `CXXFLAGS` adds flags and `AR`
//! chooses the archiver; the README's "Building" section tells the rest.

extern crate proc_macro;

mod bridge;

use proc_macro::TokenStream;

// The README's Rust examples run as doctests too.
#[cfg(doctest)]
#[doc = include_str!("../README.md")]
struct ReadmeDoctests;

/// Implements [`core::ops::Add`] field by field: `a + b` adds each field of `b` to the
/// matching field of `a`.
///
/// ```
/// #[derive(fieldops::Add, Debug, PartialEq)]
/// struct Point {
///     x: i32,
///     y: i32,
/// }
///
/// assert_eq!(Point { x: 1, y: 2 } + Point { x: 10, y: 20 }, Point { x: 11, y: 22 });
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Point {
/// #     x: i32,
/// #     y: i32,
/// # }
/// impl ::core::ops::Add for Point {
///     type Output = Point;
///     #[inline]
///     fn add(self, rhs: Point) -> Point {
///         Point {
///             x: self.x.add(rhs.x),
///             y: self.y.add(rhs.y)
///         }
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::Add<Output = T>`. On an enum
/// the output is `Result<Self, &'static str>`, with the errors
/// `"Cannot add() unit variants"` and `"Trying to add mismatched enum variants"`
/// ([more on enums](crate#enums)).
///
/// Refuses a unit struct ("Unit structs cannot use derive(Add)") and a union
/// ("Only structs and enums can use derive(Add)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::Add)]
/// union Bits {
///     int: u32,
///     float: f32,
/// }
/// ```
#[proc_macro_derive(Add)]
pub fn add_derive(input: TokenStream) -> TokenStream {
    bridge::derive("Add", input)
}

/// Implements [`core::ops::Sub`] field by field: `a - b` subtracts each field of `b`
/// from the matching field of `a`.
///
/// ```
/// #[derive(fieldops::Sub, Debug, PartialEq)]
/// struct Vector(i32, i32);
///
/// assert_eq!(Vector(5, 1) - Vector(2, 3), Vector(3, -2));
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Vector(i32, i32);
/// impl ::core::ops::Sub for Vector {
///     type Output = Vector;
///     #[inline]
///     fn sub(self, rhs: Vector) -> Vector {
///         Vector(self.0.sub(rhs.0), self.1.sub(rhs.1))
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::Sub<Output = T>`. On an enum
/// the output is `Result<Self, &'static str>`, with the errors
/// `"Cannot sub() unit variants"` and `"Trying to sub mismatched enum variants"`
/// ([more on enums](crate#enums)).
///
/// Refuses a unit struct ("Unit structs cannot use derive(Sub)") and a union
/// ("Only structs and enums can use derive(Sub)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::Sub)]
/// struct Marker;
/// ```
#[proc_macro_derive(Sub)]
pub fn sub_derive(input: TokenStream) -> TokenStream {
    bridge::derive("Sub", input)
}

/// Implements [`core::ops::BitAnd`] field by field: `a & b` is `&` applied to each
/// field of `a` and the matching field of `b`.
///
/// ```
/// #[derive(fieldops::BitAnd, Debug, PartialEq)]
/// struct Access {
///     read: bool,
///     write: bool,
/// }
///
/// let both = Access { read: true, write: true } & Access { read: true, write: false };
/// assert_eq!(both, Access { read: true, write: false });
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Access {
/// #     read: bool,
/// #     write: bool,
/// # }
/// impl ::core::ops::BitAnd for Access {
///     type Output = Access;
///     #[inline]
///     fn bitand(self, rhs: Access) -> Access {
///         Access {
///             read: self.read.bitand(rhs.read),
///             write: self.write.bitand(rhs.write)
///         }
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::BitAnd<Output = T>`. On an enum
/// the output is `Result<Self, &'static str>`, with the errors
/// `"Cannot bitand() unit variants"` and `"Trying to bitand mismatched enum variants"`
/// ([more on enums](crate#enums)).
///
/// Refuses a unit struct ("Unit structs cannot use derive(BitAnd)") and a union
/// ("Only structs and enums can use derive(BitAnd)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::BitAnd)]
/// union Bits {
///     int: u32,
///     float: f32,
/// }
/// ```
#[proc_macro_derive(BitAnd)]
pub fn bit_and_derive(input: TokenStream) -> TokenStream {
    bridge::derive("BitAnd", input)
}

/// Implements [`core::ops::BitOr`] field by field: `a | b` is `|` applied to each
/// field of `a` and the matching field of `b`.
///
/// ```
/// #[derive(fieldops::BitOr, Debug, PartialEq)]
/// struct Flags(u8);
///
/// assert_eq!(Flags(0b0011) | Flags(0b0110), Flags(0b0111));
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Flags(u8);
/// impl ::core::ops::BitOr for Flags {
///     type Output = Flags;
///     #[inline]
///     fn bitor(self, rhs: Flags) -> Flags {
///         Flags(self.0.bitor(rhs.0))
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::BitOr<Output = T>`. On an enum
/// the output is `Result<Self, &'static str>`, with the errors
/// `"Cannot bitor() unit variants"` and `"Trying to bitor mismatched enum variants"`
/// ([more on enums](crate#enums)).
///
/// Refuses a unit struct ("Unit structs cannot use derive(BitOr)") and a union
/// ("Only structs and enums can use derive(BitOr)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::BitOr)]
/// struct Marker;
/// ```
#[proc_macro_derive(BitOr)]
pub fn bit_or_derive(input: TokenStream) -> TokenStream {
    bridge::derive("BitOr", input)
}

/// Implements [`core::ops::BitXor`] field by field: `a ^ b` is `^` applied to each
/// field of `a` and the matching field of `b`.
///
/// ```
/// #[derive(fieldops::BitXor, Debug, PartialEq)]
/// struct Parity {
///     low: u32,
///     high: u32,
/// }
///
/// let p = Parity { low: 0b1100, high: 7 } ^ Parity { low: 0b1010, high: 7 };
/// assert_eq!(p, Parity { low: 0b0110, high: 0 });
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Parity {
/// #     low: u32,
/// #     high: u32,
/// # }
/// impl ::core::ops::BitXor for Parity {
///     type Output = Parity;
///     #[inline]
///     fn bitxor(self, rhs: Parity) -> Parity {
///         Parity {
///             low: self.low.bitxor(rhs.low),
///             high: self.high.bitxor(rhs.high)
///         }
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::BitXor<Output = T>`. On an enum
/// the output is `Result<Self, &'static str>`, with the errors
/// `"Cannot bitxor() unit variants"` and `"Trying to bitxor mismatched enum variants"`
/// ([more on enums](crate#enums)).
///
/// Refuses a unit struct ("Unit structs cannot use derive(BitXor)") and a union
/// ("Only structs and enums can use derive(BitXor)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::BitXor)]
/// union Bits {
///     int: u32,
///     float: f32,
/// }
/// ```
#[proc_macro_derive(BitXor)]
pub fn bit_xor_derive(input: TokenStream) -> TokenStream {
    bridge::derive("BitXor", input)
}

/// Implements [`core::ops::AddAssign`] field by field: `a += b` applies `+=` to each field
/// of `a` with the matching field of `b`, in place.
///
/// ```
/// #[derive(fieldops::AddAssign, Debug, PartialEq)]
/// struct Tally {
///     hits: u64,
///     misses: u64,
/// }
///
/// let mut t = Tally { hits: 3, misses: 1 };
/// t += Tally { hits: 2, misses: 5 };
/// assert_eq!(t, Tally { hits: 5, misses: 6 });
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Tally {
/// #     hits: u64,
/// #     misses: u64,
/// # }
/// impl ::core::ops::AddAssign for Tally {
///     #[inline]
///     fn add_assign(&mut self, rhs: Tally) {
///         self.hits.add_assign(rhs.hits);
///         self.misses.add_assign(rhs.misses);
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::AddAssign`.
///
/// Refuses a unit struct ("Unit structs cannot use derive(AddAssign)"), and enums and
/// unions ("Only structs can use derive(AddAssign)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::AddAssign)]
/// enum Level {
///     Low(u8),
///     High(u8),
/// }
/// ```
#[proc_macro_derive(AddAssign)]
pub fn add_assign_derive(input: TokenStream) -> TokenStream {
    bridge::derive("AddAssign", input)
}

/// Implements [`core::ops::SubAssign`] field by field: `a -= b` applies `-=` to each field
/// of `a` with the matching field of `b`, in place.
///
/// ```
/// #[derive(fieldops::SubAssign, Debug, PartialEq)]
/// struct Balance(i64);
///
/// let mut b = Balance(100);
/// b -= Balance(30);
/// assert_eq!(b, Balance(70));
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Balance(i64);
/// impl ::core::ops::SubAssign for Balance {
///     #[inline]
///     fn sub_assign(&mut self, rhs: Balance) {
///         self.0.sub_assign(rhs.0);
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::SubAssign`.
///
/// Refuses a unit struct ("Unit structs cannot use derive(SubAssign)"), and enums and
/// unions ("Only structs can use derive(SubAssign)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::SubAssign)]
/// union Bits {
///     int: u32,
///     float: f32,
/// }
/// ```
#[proc_macro_derive(SubAssign)]
pub fn sub_assign_derive(input: TokenStream) -> TokenStream {
    bridge::derive("SubAssign", input)
}

/// Implements [`core::ops::BitAndAssign`] field by field: `a &= b` applies `&=` to each field
/// of `a` with the matching field of `b`, in place.
///
/// ```
/// #[derive(fieldops::BitAndAssign, Debug, PartialEq)]
/// struct Mask(u16);
///
/// let mut m = Mask(0xFF0F);
/// m &= Mask(0x0FF0);
/// assert_eq!(m, Mask(0x0F00));
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Mask(u16);
/// impl ::core::ops::BitAndAssign for Mask {
///     #[inline]
///     fn bitand_assign(&mut self, rhs: Mask) {
///         self.0.bitand_assign(rhs.0);
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::BitAndAssign`.
///
/// Refuses a unit struct ("Unit structs cannot use derive(BitAndAssign)"), and enums and
/// unions ("Only structs can use derive(BitAndAssign)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::BitAndAssign)]
/// struct Marker;
/// ```
#[proc_macro_derive(BitAndAssign)]
pub fn bit_and_assign_derive(input: TokenStream) -> TokenStream {
    bridge::derive("BitAndAssign", input)
}

/// Implements [`core::ops::BitOrAssign`] field by field: `a |= b` applies `|=` to each field
/// of `a` with the matching field of `b`, in place.
///
/// ```
/// #[derive(fieldops::BitOrAssign, Debug, PartialEq)]
/// struct Seen {
///     north: bool,
///     south: bool,
/// }
///
/// let mut seen = Seen { north: false, south: false };
/// seen |= Seen { north: true, south: false };
/// assert_eq!(seen, Seen { north: true, south: false });
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Seen {
/// #     north: bool,
/// #     south: bool,
/// # }
/// impl ::core::ops::BitOrAssign for Seen {
///     #[inline]
///     fn bitor_assign(&mut self, rhs: Seen) {
///         self.north.bitor_assign(rhs.north);
///         self.south.bitor_assign(rhs.south);
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::BitOrAssign`.
///
/// Refuses a unit struct ("Unit structs cannot use derive(BitOrAssign)"), and enums and
/// unions ("Only structs can use derive(BitOrAssign)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::BitOrAssign)]
/// enum Never {}
/// ```
#[proc_macro_derive(BitOrAssign)]
pub fn bit_or_assign_derive(input: TokenStream) -> TokenStream {
    bridge::derive("BitOrAssign", input)
}

/// Implements [`core::ops::BitXorAssign`] field by field: `a ^= b` applies `^=` to each field
/// of `a` with the matching field of `b`, in place.
///
/// ```
/// #[derive(fieldops::BitXorAssign, Debug, PartialEq)]
/// struct Toggle(u8);
///
/// let mut t = Toggle(0b0101);
/// t ^= Toggle(0b0001);
/// assert_eq!(t, Toggle(0b0100));
/// ```
///
/// The impl it writes for that struct:
///
/// ```
/// # struct Toggle(u8);
/// impl ::core::ops::BitXorAssign for Toggle {
///     #[inline]
///     fn bitxor_assign(&mut self, rhs: Toggle) {
///         self.0.bitxor_assign(rhs.0);
///     }
/// }
/// ```
///
/// Each type parameter `T` gets the bound `T: ::core::ops::BitXorAssign`.
///
/// Refuses a unit struct ("Unit structs cannot use derive(BitXorAssign)"), and enums and
/// unions ("Only structs can use derive(BitXorAssign)"); rustc reports either at the derive:
///
/// ```compile_fail
/// #[derive(fieldops::BitXorAssign)]
/// union Bits {
///     int: u32,
///     float: f32,
/// }
/// ```
#[proc_macro_derive(BitXorAssign)]
pub fn bit_xor_assign_derive(input: TokenStream) -> TokenStream {
    bridge::derive("BitXorAssign", input)
}
