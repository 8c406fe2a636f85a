# Sourced by the benchmarks that build crates from Debian's librust-*-dev
# packages (under /usr/share/cargo/registry) in a temporary workspace.

debian_registry=/usr/share/cargo/registry

# need_debian_crates SCRIPT CRATE...: stops SCRIPT unless each CRATE (a name
# and a major version, syn-1) is there.
need_debian_crates() {
  local script=$1 crate
  shift
  for crate in "$@"; do
    ls -d "$debian_registry/$crate".* >/dev/null 2>&1 ||
      { echo "$script: no $crate.* under $debian_registry (apt-get install librust-${crate%-*}-dev)" >&2; exit 1; }
  done
}

# use_debian_crates DIR: every build under DIR takes its crates from the
# packages, through a directory source replacement.
use_debian_crates() {
  mkdir -p "$1/.cargo"
  cat > "$1/.cargo/config.toml" <<EOF2
[source.crates-io]
replace-with = "debian-packages"

[source.debian-packages]
directory = "$debian_registry"
EOF2
}

# copy_crate FROM TO: fieldops as a user's build sees it, the crate's files
# only (the manifest, the build script and the modules and lists it reads,
# the README and licences at the top, and src/).
copy_crate() {
  mkdir -p "$2"
  for f in "$1"/*.rs "$1"/*.toml "$1"/*.txt "$1"/*.md "$1"/LICENSE*; do
    [ -f "$f" ] && cp "$f" "$2/"
  done
  cp -r "$1/src" "$2/"
}
