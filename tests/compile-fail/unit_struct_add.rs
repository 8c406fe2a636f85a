#[derive(fieldops::Add)]
pub struct Unit;
