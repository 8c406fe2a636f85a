//! fieldops-preview: the program is the C++ `main` of tools/preview/main.cpp,
//! which the build script compiles and links; there is no Rust `main`.
#![no_main]
