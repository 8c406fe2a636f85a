//! File permissions as a bit set: a newtype over `u8` whose `&`, `|`, `^` and
//! their assignments are derived.
//!
//! Run with `cargo run --example flags`.

use std::fmt;

use fieldops::{BitAnd, BitAndAssign, BitOr, BitOrAssign, BitXor, BitXorAssign};

/// Read, write and execute permissions, one bit each.
#[derive(BitAnd, BitOr, BitXor, BitAndAssign, BitOrAssign, BitXorAssign, Clone, Copy, PartialEq, Eq, Debug)]
struct Perms(u8);

impl Perms {
    const NONE: Perms = Perms(0);
    const READ: Perms = Perms(0b100);
    const WRITE: Perms = Perms(0b010);
    const EXEC: Perms = Perms(0b001);
    const ALL: Perms = Perms(0b111);

    fn contains(self, other: Perms) -> bool {
        self & other == other
    }

    /// Everything `self` grants that `mask` does not take away.
    fn without(self, mask: Perms) -> Perms {
        self & (Perms::ALL ^ mask)
    }
}

impl fmt::Display for Perms {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        for (flag, letter) in [(Perms::READ, 'r'), (Perms::WRITE, 'w'), (Perms::EXEC, 'x')] {
            let shown = if self.contains(flag) { letter } else { '-' };
            write!(f, "{shown}")?;
        }
        Ok(())
    }
}

/// Permissions for the owner, the group and everyone else: `|` and the
/// others apply to all three at once.
#[derive(BitAnd, BitOr, BitXor, BitAndAssign, BitOrAssign, BitXorAssign, Clone, Copy, PartialEq, Eq, Debug)]
struct Mode {
    owner: Perms,
    group: Perms,
    other: Perms,
}

impl fmt::Display for Mode {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{}{}{}", self.owner, self.group, self.other)
    }
}

fn main() {
    let mut file = Perms::READ | Perms::WRITE;
    println!("a new file: {file}");
    assert!(file.contains(Perms::READ) && !file.contains(Perms::EXEC));

    file |= Perms::EXEC;
    println!("made executable: {file}");
    file &= Perms::READ | Perms::EXEC;
    println!("write taken away: {file}");
    file ^= Perms::EXEC;
    println!("exec toggled off: {file}");
    assert_eq!(file, Perms::READ);
    assert_eq!(Perms::ALL.without(Perms::WRITE), Perms::READ | Perms::EXEC);
    assert_eq!(Perms::READ & Perms::WRITE, Perms::NONE);

    // A requested mode with a umask applied, on all three classes at once.
    let requested = Mode { owner: Perms::ALL, group: Perms::ALL, other: Perms::ALL };
    let umask = Mode { owner: Perms::NONE, group: Perms::WRITE, other: Perms::WRITE | Perms::EXEC };
    let everything = Mode { owner: Perms::ALL, group: Perms::ALL, other: Perms::ALL };
    let mut mode = requested & (everything ^ umask);
    println!("{requested} with umask {umask} is {mode}");
    assert_eq!(mode.to_string(), "rwxr-xr--");

    mode |= Mode { owner: Perms::NONE, group: Perms::WRITE, other: Perms::NONE };
    mode ^= Mode { owner: Perms::EXEC, group: Perms::NONE, other: Perms::NONE };
    println!("group may write, owner exec toggled: {mode}");
    assert_eq!(mode.to_string(), "rw-rwxr--");
}
