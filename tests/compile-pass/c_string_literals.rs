//! C string literals anywhere in the item: in a const parameter's default, a
//! where clause and a discriminant. The derive copies or skips them as any
//! other literal.
// min-rustc: 1.77

#[derive(fieldops::Add, Debug, PartialEq)]
struct Bytes<T, const N: usize = { c"default"; 2 }>(T)
where
    [u8; { c"where"; 0 }]: Sized;

#[derive(fieldops::Add, Debug, PartialEq)]
enum Code {
    A = { c"discriminant"; 1 },
    B,
}

fn main() {
    assert_eq!(Bytes::<i32>(1) + Bytes(2), Bytes(3));
    assert_eq!(Code::A + Code::A, Err("Cannot add() unit variants"));
    assert_eq!(Code::B as isize, 2);
}
