//! Generic parameters captured by `macro_rules!` fragments: a `$lt:lifetime`
//! reaches the derive inside an invisible group, in the middle of the
//! generic parameter list.

#[derive(Debug, Clone, Copy, PartialEq)]
struct Tag<T>(std::marker::PhantomData<T>);

impl<T> std::ops::Add for Tag<T> {
    type Output = Self;
    fn add(self, _: Self) -> Self {
        self
    }
}

macro_rules! borrowed {
    ($name:ident < $lt:lifetime, $t:ident > where $wt:ty : $wb:path) => {
        #[derive(fieldops::Add, Debug, Clone, Copy, PartialEq)]
        struct $name<$lt, $t>
        where
            $wt: $wb,
        {
            value: $t,
            borrow: Tag<&$lt ()>,
        }
    };
}

borrowed!(Borrowing<'a, T> where T: Copy);

fn main() {
    let tag = Tag(std::marker::PhantomData);
    let x: Borrowing<'static, u32> = Borrowing { value: 40, borrow: tag };
    let sum = x + Borrowing { value: 2, borrow: tag };
    assert_eq!(sum, Borrowing { value: 42, borrow: tag });
}
