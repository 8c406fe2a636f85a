// Engine microbenchmarks: one derive call through the C ABI, as the Rust layer
// makes it (wire decode, parse, expand, wire encode), on inputs of growing size.
//
// Each input comes at scale 1 and scale 10; a linear engine shows the same
// time per input token at both. Counters:
//   per_token     time per input token (seconds, printed with an SI prefix: 12n = 12 ns)
//   allocs        malloc and realloc calls per derive call, the buffer
//                 of the answer included
//   alloc_bytes   the bytes those calls ask for, per derive call: an upper
//                 bound of the call's peak (pages never touched cost nothing)
//   in_tokens     input token entries (group open and close count one each)
//
// Built by CMake with -DFIELDOPS_BENCHMARKS=ON, run by hand:
//   build/fieldops_engine_bench --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "engine/fieldops.h"
#include "support/std_interop.h"
#include "text/lexer.h"
#include "tokens/wire.h"

// The engine allocates through malloc and realloc only; this binary
// interposes both (glibc) so the benchmark can count them. A realloc that
// grows a buffer counts as one allocation.
namespace {
std::atomic<size_t> g_allocations{0};
std::atomic<size_t> g_allocated_bytes{0};
}  // namespace

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocated_bytes.fetch_add(n, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* realloc(void* p, size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocated_bytes.fetch_add(n, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}

namespace {

const char* const kTypes[] = {"u8", "u16", "u32", "u64", "i8", "i16", "i32", "i64", "f32", "f64"};

std::string named_struct(int fields) {
  std::string s = "#[derive(Clone, Copy)]\npub struct Named {\n";
  for (int i = 0; i < fields; ++i)
    s += "    pub field_" + std::to_string(i) + ": " + kTypes[i % 10] + ",\n";
  return s + "}\n";
}

// Tuple, named and unit variants in turn, the ones with data of 1 to 4 fields.
std::string mixed_enum(int variants) {
  std::string s = "#[derive(Debug)]\npub enum Mixed {\n";
  for (int i = 0; i < variants; ++i) {
    std::string v = "    V" + std::to_string(i);
    int n = 1 + i % 4;
    switch (i % 3) {
      case 0:
        v += "(";
        for (int k = 0; k < n; ++k) v += std::string(k ? ", " : "") + kTypes[(i + k) % 10];
        v += ")";
        break;
      case 1:
        v += " {";
        for (int k = 0; k < n; ++k)
          v += std::string(k ? "," : "") + " f" + std::to_string(k) + ": " + kTypes[(i + k) % 10];
        v += " }";
        break;
      default:
        break;
    }
    s += v + ",\n";
  }
  return s + "}\n";
}

// `groups` sets of a lifetime, two bounded type parameters with defaults and a
// const parameter, fields that use them, and where predicates with
// higher-ranked and associated-type bounds.
std::string generic_struct(int groups) {
  std::string params, fields, where;
  for (int i = 0; i < groups; ++i) {
    std::string n = std::to_string(i);
    std::string a = "'a" + n, t = "T" + n, u = "U" + n, c = "N" + n;
    params += a + ", " + t + ": Copy + Default + ::core::fmt::Debug, " + u +
              ": ?Sized + Clone = Vec<" + t + ">, const " + c + ": usize = 4, ";
    fields += "    pub x" + n + ": " + t + ",\n    pub y" + n + ": ::core::marker::PhantomData<&" +
              a + " " + u + ">,\n    pub z" + n + ": [" + t + "; " + c + "],\n";
    where += "    " + t + ": for<'b> ::core::ops::Add<&'b " + t + ", Output = " + t +
             "> + 'static,\n    " + u + ": Iterator<Item = (" + t + ", Option<Box<dyn Fn(&" + a +
             " " + t + ") -> " + t + " + Send>>)>,\n";
  }
  return "pub struct Generic<" + params + "> where\n" + where + "{\n" + fields + "}\n";
}

// The wire bytes of `source`, every token with its own span id.
struct Input {
  std::string wire;
  uint32_t spans = 0;
  size_t tokens = 0;
};

Input prepare(const std::string& source) {
  fieldops::Outcome<fieldops::Lexed> lexed = fieldops::lex(source);
  if (!lexed.ok()) std::abort();
  Input in;
  if (!fieldops::encode_wire(lexed->tokens, in.wire).ok()) std::abort();
  in.tokens = lexed->tokens.size();
  in.spans = uint32_t(in.tokens);
  return in;
}

void run(benchmark::State& state, const char* derive, const std::string& source) {
  const Input in = prepare(source);
  const std::string d = derive;
  size_t allocations = 0, allocated_bytes = 0, out_bytes = 0;
  for (auto _ : state) {
    size_t before = g_allocations.load(std::memory_order_relaxed);
    size_t bytes_before = g_allocated_bytes.load(std::memory_order_relaxed);
    FieldopsBuffer out{};
    uint32_t status = fieldops_expand(reinterpret_cast<const uint8_t*>(d.data()), d.size(),
                                      reinterpret_cast<const uint8_t*>(in.wire.data()),
                                      in.wire.size(), in.spans, &out);
    benchmark::DoNotOptimize(out.ptr);
    if (status != FIELDOPS_OK) {
      state.SkipWithError(std::string(reinterpret_cast<const char*>(out.ptr), out.len).c_str());
      fieldops_free(out);
      break;
    }
    out_bytes = out.len;
    fieldops_free(out);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    allocated_bytes += g_allocated_bytes.load(std::memory_order_relaxed) - bytes_before;
  }
  using benchmark::Counter;
  state.counters["per_token"] =
      Counter(double(in.tokens), Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["allocs"] = Counter(double(allocations), Counter::kAvgIterations);
  state.counters["alloc_bytes"] = Counter(double(allocated_bytes), Counter::kAvgIterations);
  state.counters["in_tokens"] = double(in.tokens);
  state.counters["out_bytes"] = double(out_bytes);
}

// state.range(0) is the scale: 1, then 10.
void BM_Struct4_Add(benchmark::State& s) { run(s, "Add", named_struct(4 * int(s.range(0)))); }
void BM_Struct4_AddAssign(benchmark::State& s) {
  run(s, "AddAssign", named_struct(4 * int(s.range(0))));
}
void BM_Struct64_Add(benchmark::State& s) { run(s, "Add", named_struct(64 * int(s.range(0)))); }
void BM_Struct64_AddAssign(benchmark::State& s) {
  run(s, "AddAssign", named_struct(64 * int(s.range(0))));
}
void BM_Enum64_Add(benchmark::State& s) { run(s, "Add", mixed_enum(64 * int(s.range(0)))); }
void BM_Generic_Add(benchmark::State& s) { run(s, "Add", generic_struct(4 * int(s.range(0)))); }
void BM_Generic_AddAssign(benchmark::State& s) {
  run(s, "AddAssign", generic_struct(4 * int(s.range(0))));
}

BENCHMARK(BM_Struct4_Add)->Arg(1)->Arg(10);
BENCHMARK(BM_Struct4_AddAssign)->Arg(1)->Arg(10);
BENCHMARK(BM_Struct64_Add)->Arg(1)->Arg(10);
BENCHMARK(BM_Struct64_AddAssign)->Arg(1)->Arg(10);
BENCHMARK(BM_Enum64_Add)->Arg(1)->Arg(10);
BENCHMARK(BM_Generic_Add)->Arg(1)->Arg(10);
BENCHMARK(BM_Generic_AddAssign)->Arg(1)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
