// `unsafe` fields are still experimental: rustc parses them (and reports the
// feature gate), the derive gets the tokens and its parser refuses them.
#[derive(fieldops::Sub)]
pub struct Guarded {
    unsafe len: usize,
}
