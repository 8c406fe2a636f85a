#[derive(fieldops::BitOrAssign)]
pub struct Flags;
