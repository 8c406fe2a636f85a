//! An enum whose derived operators return `Result`: two shapes of the same kind
//! combine field by field, anything else is an error to handle.
//!
//! Run with `cargo run --example shapes`.

use fieldops::{Add, Sub};

/// A shape, or a change to one: growing a circle by `Circle { radius: 1.0 }`
/// adds one to its radius.
#[derive(Add, Sub, Debug, Clone, Copy, PartialEq)]
enum Shape {
    Circle { radius: f64 },
    Rect { width: f64, height: f64 },
    Segment(f64),
    Dot,
}

impl Shape {
    fn area(self) -> f64 {
        match self {
            Shape::Circle { radius } => std::f64::consts::PI * radius * radius,
            Shape::Rect { width, height } => width * height,
            Shape::Segment(_) | Shape::Dot => 0.0,
        }
    }
}

/// Every shape grown by the change of its own kind; the first mismatch
/// stops it, through `?`.
fn grow_all(shapes: &[Shape], changes: &[Shape]) -> Result<Vec<Shape>, &'static str> {
    let mut grown = Vec::new();
    for (&shape, &change) in shapes.iter().zip(changes) {
        grown.push((shape + change)?);
    }
    Ok(grown)
}

fn main() {
    let window = Shape::Rect { width: 4.0, height: 3.0 };
    let wider = (window + Shape::Rect { width: 2.0, height: 0.0 }).expect("two rectangles");
    println!("{window:?} grown is {wider:?}, area {}", wider.area());
    assert_eq!(wider, Shape::Rect { width: 6.0, height: 3.0 });

    // `?` chains operators; the error says what went wrong.
    let ring = || -> Result<Shape, &'static str> {
        let outer = (Shape::Circle { radius: 1.0 } + Shape::Circle { radius: 2.0 })?;
        outer - Shape::Circle { radius: 0.5 }
    };
    println!("ring: {:?}", ring());
    assert_eq!(ring(), Ok(Shape::Circle { radius: 2.5 }));

    // Different kinds, and unit variants, do not combine.
    for (a, b) in
        [(Shape::Segment(2.0), Shape::Segment(3.0)), (Shape::Segment(2.0), Shape::Dot), (Shape::Dot, Shape::Dot)]
    {
        match a + b {
            Ok(sum) => println!("{a:?} + {b:?} = {sum:?}"),
            Err(why) => println!("{a:?} + {b:?}: {why}"),
        }
    }
    assert_eq!(Shape::Segment(2.0) - Shape::Dot, Err("Trying to sub mismatched enum variants"));
    assert_eq!(Shape::Dot + Shape::Dot, Err("Cannot add() unit variants"));

    let shapes = [window, Shape::Circle { radius: 1.0 }];
    let good = [Shape::Rect { width: 1.0, height: 1.0 }, Shape::Circle { radius: 1.0 }];
    let bad = [Shape::Rect { width: 1.0, height: 1.0 }, Shape::Segment(1.0)];
    println!("grow_all with matching changes: {:?}", grow_all(&shapes, &good));
    println!("grow_all with a mismatch: {:?}", grow_all(&shapes, &bad));
    assert_eq!(grow_all(&shapes, &bad), Err("Trying to add mismatched enum variants"));
    let total = grow_all(&shapes, &good).map(|grown| grown.iter().map(|s| s.area()).sum::<f64>());
    assert!(matches!(total, Ok(area) if (area - (20.0 + 4.0 * std::f64::consts::PI)).abs() < 1e-9));
}
