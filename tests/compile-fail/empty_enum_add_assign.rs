#[derive(fieldops::AddAssign)]
pub enum Never {}
