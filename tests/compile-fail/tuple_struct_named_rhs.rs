// The methods' operand is named `rhs`, which a tuple struct of that name
// forbids as a parameter name (README, Limits).
#![allow(non_camel_case_types)]

#[derive(fieldops::Add)]
pub struct rhs(u8);
