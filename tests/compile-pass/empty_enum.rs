//! An enum without variants still gets its impls (they can never be called):
//! these only compile if they exist with the `Result` output. The body is
//! `match (self, rhs) {}`, which rustc accepts as exhaustive only from 1.82 on.
// min-rustc: 1.82

#[derive(fieldops::Add, fieldops::BitAnd)]
pub enum Void {}

type Res<T> = Result<T, &'static str>;

const _: fn(Void, Void) -> Res<Void> = <Void as core::ops::Add>::add;
const _: fn(Void, Void) -> Res<Void> = <Void as core::ops::BitAnd>::bitand;
