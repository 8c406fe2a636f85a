// A missing `,` between two fields: rustc reports its own syntax error, and
// the derive, which still runs on the item, reports where the list broke
// instead of generating an impl without `y`.
#[derive(fieldops::Add)]
pub struct Point {
    x: i32
    y: i32,
}
