/// A documented type.
/** Block doc. */
#[derive(Clone)]
pub struct D {
    /// Field doc.
    pub x: u8, // trailing comment
    /* inner */ y: u16,
}