// Helper of the JSON tests: the document an any-typed value read by the cast reader stands
// for, as an independent JSON library holds it, so that the two can be compared.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/json_decoder.hpp"

namespace tamrix::cast::test {

// The document `a` stands for: objects, arrays, integers, floats, booleans, texts; an empty
// value is null.
inline nlohmann::json fromAny(const Any& a) {
  using nlohmann::json;
  if (a.empty()) return nullptr;
  if (auto* o = a.get<JSONObject>()) {
    json j = json::object();
    for (const auto& [k, v] : *o) j[k] = fromAny(v);
    return j;
  }
  if (auto* l = a.get<JSONArray>()) {
    json j = json::array();
    for (const auto& v : *l) j.push_back(fromAny(v));
    return j;
  }
  if (auto* i = a.get<std::int64_t>()) return *i;
  if (auto* d = a.get<double>()) return *d;
  if (auto* b = a.get<bool>()) return *b;
  if (auto* s = a.get<std::string>()) return *s;
  ADD_FAILURE() << "unexpected type in an any-typed value";
  return nullptr;
}

// `j` as text for a failure message; bytes that are not UTF-8 are shown as U+FFFD.
inline std::string show(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tamrix::cast::test
