//! The ten derives of fieldops written the way a Rust user would write them
//! without it: syn parses the input, quote builds the impl. They generate the
//! same code fieldops' README describes (the same paths, bounds, method
//! calls, enum arms and messages), so that benches/compile_time.py compares
//! what each costs a build for the same output.

use proc_macro::TokenStream;
use proc_macro2::{Ident, Span, TokenStream as TokenStream2};
use quote::{format_ident, quote};
use syn::{parse_quote, Data, DeriveInput, Fields, LitStr};

/// `impl … ::core::ops::TRAIT for NAME … { type Output = …; fn METHOD(self, rhs) … }`.
fn binary(input: TokenStream, trait_name: &str, method: &str) -> TokenStream {
    let mut input: DeriveInput = syn::parse(input).unwrap();
    match &input.data {
        Data::Union(_) => panic!("Only structs and enums can use derive({trait_name})"),
        Data::Struct(s) if matches!(s.fields, Fields::Unit) => panic!("Unit structs cannot use derive({trait_name})"),
        _ => {}
    }
    let trait_ident = Ident::new(trait_name, Span::call_site());
    let method = Ident::new(method, Span::call_site());
    for param in input.generics.type_params_mut() {
        let t = &param.ident;
        param.bounds.push(parse_quote!(::core::ops::#trait_ident<Output = #t>));
    }
    let name = &input.ident;
    let (impl_generics, type_generics, where_clause) = input.generics.split_for_impl();
    let this = quote!(#name #type_generics);
    let (output, body) = match &input.data {
        Data::Struct(s) => (this.clone(), struct_value(name, &s.fields, &method)),
        Data::Enum(e) => {
            let result = quote!(::core::result::Result<#this, &'static str>);
            (result, enum_match(name, e, &method))
        }
        Data::Union(_) => unreachable!(),
    };
    quote!(
        impl #impl_generics ::core::ops::#trait_ident for #this #where_clause {
            type Output = #output;
            #[inline]
            fn #method(self, rhs: #this) -> #output {
                #body
            }
        }
    )
    .into()
}

/// `NAME { f: self.f.METHOD(rhs.f), … }` or `NAME(self.0.METHOD(rhs.0), …)`.
fn struct_value(name: &Ident, fields: &Fields, method: &Ident) -> TokenStream2 {
    match fields {
        Fields::Named(named) => {
            let f = named.named.iter().map(|f| f.ident.as_ref().unwrap());
            quote!(#name { #(#f: self.#f.#method(rhs.#f)),* })
        }
        Fields::Unnamed(unnamed) => {
            let i = (0..unnamed.unnamed.len()).map(syn::Index::from);
            quote!(#name(#(self.#i.#method(rhs.#i)),*))
        }
        Fields::Unit => unreachable!(),
    }
}

/// One `match (self, rhs)`: an arm per variant, then a catch-all when there
/// are two variants or more.
fn enum_match(name: &Ident, data: &syn::DataEnum, method: &Ident) -> TokenStream2 {
    let unit = LitStr::new(&format!("Cannot {method}() unit variants"), Span::call_site());
    let mismatch = LitStr::new(&format!("Trying to {method} mismatched enum variants"), Span::call_site());
    let arms = data.variants.iter().map(|v| {
        let variant = &v.ident;
        let l: Vec<Ident> = (0..v.fields.len()).map(|k| format_ident!("__l_{}", k)).collect();
        let r: Vec<Ident> = (0..v.fields.len()).map(|k| format_ident!("__r_{}", k)).collect();
        match &v.fields {
            Fields::Named(named) => {
                let f: Vec<&Ident> = named.named.iter().map(|f| f.ident.as_ref().unwrap()).collect();
                quote!(
                    (#name::#variant { #(#f: #l),* }, #name::#variant { #(#f: #r),* }) => {
                        ::core::result::Result::Ok(#name::#variant { #(#f: #l.#method(#r)),* })
                    }
                )
            }
            Fields::Unnamed(_) => quote!(
                (#name::#variant(#(#l),*), #name::#variant(#(#r),*)) => {
                    ::core::result::Result::Ok(#name::#variant(#(#l.#method(#r)),*))
                }
            ),
            Fields::Unit => quote!(
                (#name::#variant, #name::#variant) => ::core::result::Result::Err(#unit)
            ),
        }
    });
    let catch_all = if data.variants.len() >= 2 {
        quote!(_ => ::core::result::Result::Err(#mismatch))
    } else {
        TokenStream2::new()
    };
    quote!(match (self, rhs) { #(#arms,)* #catch_all })
}

/// `impl … ::core::ops::TRAIT for NAME … { fn METHOD(&mut self, rhs) { self.f.METHOD(rhs.f); … } }`.
fn assign(input: TokenStream, trait_name: &str, method: &str) -> TokenStream {
    let mut input: DeriveInput = syn::parse(input).unwrap();
    let fields = match &input.data {
        Data::Struct(s) if matches!(s.fields, Fields::Unit) => panic!("Unit structs cannot use derive({trait_name})"),
        Data::Struct(s) => s.fields.clone(),
        _ => panic!("Only structs can use derive({trait_name})"),
    };
    let trait_ident = Ident::new(trait_name, Span::call_site());
    let method = Ident::new(method, Span::call_site());
    for param in input.generics.type_params_mut() {
        param.bounds.push(parse_quote!(::core::ops::#trait_ident));
    }
    let name = &input.ident;
    let (impl_generics, type_generics, where_clause) = input.generics.split_for_impl();
    let body = match &fields {
        Fields::Named(named) => {
            let f = named.named.iter().map(|f| f.ident.as_ref().unwrap());
            quote!(#(self.#f.#method(rhs.#f);)*)
        }
        _ => {
            let i = (0..fields.len()).map(syn::Index::from);
            quote!(#(self.#i.#method(rhs.#i);)*)
        }
    };
    quote!(
        impl #impl_generics ::core::ops::#trait_ident for #name #type_generics #where_clause {
            #[inline]
            fn #method(&mut self, rhs: #name #type_generics) {
                #body
            }
        }
    )
    .into()
}

macro_rules! derives {
    ($($kind:ident $derive:ident $entry:ident $method:literal;)*) => {$(
        #[proc_macro_derive($derive)]
        pub fn $entry(input: TokenStream) -> TokenStream {
            $kind(input, stringify!($derive), $method)
        }
    )*};
}

derives! {
    binary Add add_derive "add";
    binary Sub sub_derive "sub";
    binary BitAnd bit_and_derive "bitand";
    binary BitOr bit_or_derive "bitor";
    binary BitXor bit_xor_derive "bitxor";
    assign AddAssign add_assign_derive "add_assign";
    assign SubAssign sub_assign_derive "sub_assign";
    assign BitAndAssign bit_and_assign_derive "bitand_assign";
    assign BitOrAssign bit_or_assign_derive "bitor_assign";
    assign BitXorAssign bit_xor_assign_derive "bitxor_assign";
}
