// A malformed union is a parse error, not the refusal a valid union gets.
#[derive(fieldops::Add)]
pub union Bits {
    x: u8
    y: u16,
}
