// The C ABI called from C++ (tests, tools, fuzz targets): the status and a
// copy of the answer's bytes, the engine's buffer released before returning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/fieldops.h"
#include "support/std_interop.h"

namespace fieldops {

struct Reply {
  uint32_t status;
  std::string bytes;
};

inline Reply call_engine(std::string_view derive, std::string_view wire, uint32_t span_count) {
  FieldopsBuffer out{};
  uint32_t status =
      fieldops_expand(reinterpret_cast<const uint8_t*>(derive.data()), derive.size(),
                      reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), span_count, &out);
  Reply r{status, std::string(reinterpret_cast<const char*>(out.ptr), out.len)};
  fieldops_free(out);
  return r;
}

}  // namespace fieldops
