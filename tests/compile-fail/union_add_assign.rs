#[derive(fieldops::AddAssign)]
pub union Word {
    pub int: u32,
}
