//! The binary operators on enums return `Result<Self, &'static str>`: two
//! values of the same variant with fields combine field by field; the same
//! unit variant, or two different variants, give an `Err` naming the method.

#[derive(
    fieldops::Add, fieldops::Sub, fieldops::BitAnd, fieldops::BitOr, fieldops::BitXor, Debug, Clone, Copy, PartialEq,
)]
enum Shape {
    Dot,
    Line(i32),
    Segment(u8, i64),
    Rect { w: u32, h: u32 },
    Nothing,
}

#[derive(fieldops::Add, fieldops::Sub, Debug, Clone, Copy, PartialEq)]
enum Single {
    Only { v: i16 },
}

#[derive(fieldops::BitXor, Debug, Clone, Copy, PartialEq)]
enum OnlyUnit {
    Alone,
}

#[derive(fieldops::Add, fieldops::BitOr, Debug, Clone, Copy, PartialEq)]
#[repr(u8)]
enum Coded {
    First = 1,
    Second = 1 << 3,
}

#[derive(fieldops::Add, fieldops::Sub, Debug, Clone, PartialEq)]
enum Either<L, R> {
    Left(L),
    Right { value: R },
}

type Res<T> = Result<T, &'static str>;

/// Runs `$check!(op, method)` for each operator and the method name the
/// error messages use.
macro_rules! each_op {
    ($check:ident) => {
        $check!(+, "add");
        $check!(-, "sub");
        $check!(&, "bitand");
        $check!(|, "bitor");
        $check!(^, "bitxor");
    };
}

#[test]
fn same_variant_with_fields_combines_field_by_field() {
    let pairs = [
        (Shape::Line(12), Shape::Line(10)),
        (Shape::Segment(0x70, -8), Shape::Segment(0x3C, 5)),
        (Shape::Rect { w: 0b1100, h: 700 }, Shape::Rect { w: 0b1010, h: 64 }),
    ];
    for (x, y) in pairs {
        macro_rules! check {
            ($op:tt, $method:literal) => {{
                let expected = match (x, y) {
                    (Shape::Line(a), Shape::Line(b)) => Shape::Line(a $op b),
                    (Shape::Segment(a0, a1), Shape::Segment(b0, b1)) => Shape::Segment(a0 $op b0, a1 $op b1),
                    (Shape::Rect { w: aw, h: ah }, Shape::Rect { w: bw, h: bh }) => {
                        Shape::Rect { w: aw $op bw, h: ah $op bh }
                    }
                    _ => unreachable!("the table pairs equal variants"),
                };
                let got: Res<Shape> = x $op y;
                assert_eq!(got, Ok(expected), "{:?} {} {:?}", x, stringify!($op), y);
            }};
        }
        each_op!(check);
    }
    assert_eq!(Shape::Rect { w: 3, h: 4 } + Shape::Rect { w: 5, h: 6 }, Ok(Shape::Rect { w: 8, h: 10 }));
    assert_eq!(Single::Only { v: 5 } - Single::Only { v: 7 }, Ok(Single::Only { v: -2 }));
}

#[test]
fn same_unit_variant_is_an_error_naming_the_method() {
    for unit in [Shape::Dot, Shape::Nothing] {
        macro_rules! check {
            ($op:tt, $method:literal) => {
                assert_eq!(
                    unit $op unit,
                    Err(concat!("Cannot ", $method, "() unit variants")),
                    "{:?} {} {:?}", unit, stringify!($op), unit
                );
            };
        }
        each_op!(check);
    }
    assert_eq!(OnlyUnit::Alone ^ OnlyUnit::Alone, Err("Cannot bitxor() unit variants"));
    assert_eq!(Coded::First + Coded::First, Err("Cannot add() unit variants"));
    assert_eq!(Coded::Second | Coded::Second, Err("Cannot bitor() unit variants"));
}

#[test]
fn different_variants_are_an_error_naming_the_method() {
    let pairs = [
        (Shape::Dot, Shape::Nothing),
        (Shape::Line(1), Shape::Segment(1, 1)),
        (Shape::Rect { w: 1, h: 1 }, Shape::Dot),
        (Shape::Nothing, Shape::Line(0)),
    ];
    for (x, y) in pairs {
        macro_rules! check {
            ($op:tt, $method:literal) => {
                let expected = Err(concat!("Trying to ", $method, " mismatched enum variants"));
                assert_eq!(x $op y, expected, "{:?} {} {:?}", x, stringify!($op), y);
                assert_eq!(y $op x, expected, "{:?} {} {:?}", y, stringify!($op), x);
            };
        }
        each_op!(check);
    }
    assert_eq!(Coded::First + Coded::Second, Err("Trying to add mismatched enum variants"));
}

#[test]
fn generic_enums() {
    let l: Either<i32, u8> = Either::Left(4);
    assert_eq!(l.clone() + Either::Left(5), Ok(Either::Left(9)));
    assert_eq!(l.clone() - Either::Left(5), Ok(Either::Left(-1)));
    let r: Either<i32, f64> = Either::Right { value: 0.5 };
    assert_eq!(r.clone() + Either::Right { value: 2.0 }, Ok(Either::Right { value: 2.5 }));
    assert_eq!(r + Either::Left(1), Err("Trying to add mismatched enum variants"));
}

#[derive(fieldops::Add, fieldops::BitXor, Debug, PartialEq)]
enum Hollow {
    Braces {},
    Unit,
    Parens(),
}

#[test]
fn empty_field_lists_are_not_unit_variants() {
    assert_eq!(Hollow::Parens() + Hollow::Parens(), Ok(Hollow::Parens()));
    assert_eq!(Hollow::Braces {} ^ Hollow::Braces {}, Ok(Hollow::Braces {}));
    assert_eq!(Hollow::Unit + Hollow::Unit, Err("Cannot add() unit variants"));
    assert_eq!(Hollow::Parens() ^ Hollow::Braces {}, Err("Trying to bitxor mismatched enum variants"));
}
