/*
 * Turns a typed value into JSON text by one recursive walk over its run-time type, appending to a
 * pooled buffer that is copied out at the end. The public calls meet in encodeWith, which builds
 * the mask set and runs a FastEncoder. There encodeValue picks the form by kind, and lists, maps
 * and structs call back into it for their contents. Struct layouts are kept per type in a locked
 * cache shared between threads. The encoder's path and depth follow the walk, so a step that
 * extends either must restore it before the next sibling is written.
 */
#include "tamrix/cast/json_encoder.hpp"
#include "tamrix/cast/detail/json_encoder.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "tamrix/cast/cast.hpp"
#include "tamrix/cast/detail/field_map.hpp"
#include "tamrix/cast/detail/json_descriptor_cache.hpp"
#include "tamrix/cast/detail/json_text.hpp"
#include "tamrix/cast/time.hpp"

namespace tamrix::cast::detail {

// ---------------------------------------------------------------------------------------
// Member descriptors

namespace {

// Works out how the members of one struct type are written, in the order of t->fields(). The
// result keeps a pointer to each Field and is cached for the life of the process, so the type's
// field list must stay in place just as long.
EncoderStructDescriptor buildEncoderStructDescriptor(const Type* t) {
  EncoderStructDescriptor d;
  std::span<const Field> fields = t->fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (!f.isPublic) continue;
    EncoderFieldDescriptor e;
    e.index = int(i);
    e.field = &f;
    e.name = std::string(f.name);
    e.isAnonymous = f.embedded;
    const Type* ft = f.type;
    e.isTime = ft->kind == Kind::Time || (ft->kind == Kind::Pointer && ft->elem->kind == Kind::Time);
    if (e.isTime) e.timeFormat = std::string(kDefaultTimeLayout);
    std::string_view tag = TagLookup(f.tag, "json").value_or(std::string_view());
    // The whole tag must be "-" to drop a member; "-,x" instead writes a member whose name is a
    // dash.
    if (tag == "-") continue;
    e.keepKey = f.tag.find("keepKey") != std::string_view::npos;
    if (!tag.empty()) {
      // Cuts the tag at its commas: "created,format=2006-01-02" gives the name created and the
      // layout 2006-01-02. A layout therefore cannot contain a comma, since the rest would be
      // taken as another piece.
      std::size_t start = 0;
      for (;;) {
        std::size_t comma = tag.find(',', start);
        std::string_view piece = tag.substr(start,
                                            comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (piece.starts_with("format=")) {
          e.timeFormat = std::string(piece.substr(7));
        } else if (!piece.empty() && e.name == f.name) {
          e.name = std::string(piece);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else if (!e.keepKey && !e.isAnonymous) {
      // Reached without a json tag or with an empty one. A tag holding nothing but a format= piece
      // skips this branch, so that member keeps its declared name.
      e.name = GetLowerName(f.name);
    }
    // Escapes the name once, here, so that writing a member is a plain copy. The name id is stored
    // as ,"id": with its leading comma, which encodeStructFields skips for the first member of an
    // object.
    detail::JSONBuffer b;
    b.put(',');
    detail::writeJSONString(b, e.name);
    b.put(':');
    e.member = std::string(b.view());
    d.fields.push_back(std::move(e));
  }
  return d;
}

// Descriptors by type. Entries are added but not removed, which is what lets a reference be used
// after the lock is released.
struct EncoderCache {
  std::shared_mutex mu;
  std::unordered_map<const Type*, std::unique_ptr<const EncoderStructDescriptor>> map;
};

EncoderCache& encoderStructCache() {
  // Allocated and not destroyed, so a thread still encoding while static objects are torn down at
  // exit finds the cache intact.
  static EncoderCache* cache = new EncoderCache();  // lives for the process
  return *cache;
}

}  // namespace

namespace {

// Looks up under the shared lock and builds with no lock held, so a slow build does not hold up
// readers of other types. Two threads may build the same descriptor; try_emplace then leaves the
// later one in `built`, which is freed on return.
const EncoderStructDescriptor& sharedEncoderStructDescriptor(const Type* t) {
  EncoderCache& cache = encoderStructCache();
  const EncoderStructDescriptor* found = nullptr;
  {
    std::shared_lock lock(cache.mu);
    if (auto it = cache.map.find(t); it != cache.map.end()) found = it->second.get();
  }
  if (found == nullptr) {
    auto built = std::make_unique<const EncoderStructDescriptor>(buildEncoderStructDescriptor(t));
    std::unique_lock lock(cache.mu);
    // Another thread may have stored an equal descriptor meanwhile; the first one stays so
    // that references handed out remain valid.
    auto [it, inserted] = cache.map.try_emplace(t, std::move(built));
    found = it->second.get();
  }
  return *found;
}

}  // namespace

const EncoderStructDescriptor& getEncoderStructDescriptor(const Type* t) {
  return detail::recentDescriptor<EncoderStructDescriptor, sharedEncoderStructDescriptor>(t);
}

// ---------------------------------------------------------------------------------------
// The writer

using MaskSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// One writing pass into `buffer`. Key paths are kept only when a mask set is given.
class FastEncoder {
 public:
  // Keeps a reference and a pointer, so both the buffer and the mask set must outlive the encoder.
  // Use one encoder per pass: a failed pass leaves depth_ raised.
  FastEncoder(JSONBuffer& out, const MaskSet* masked) : buffer_(out), desensitizeKeys_(masked) {}

  Result<void> encode(const Value& v) {
    if (v.absent()) {
      buffer_.append("null", 4);
      return {};
    }
    // A false from any of the encode methods goes back to a refused enter(), so one error text
    // covers them all. The text written so far stays in the buffer and must be thrown away by the
    // caller.
    if (!encodeValue(v.type, v.ptr))
      return std::unexpected(Error(ErrorCode::kTooLarge,
                                   fmt::format("value nested deeper than {} levels", kMaxJSONWriteDepth)));
    return {};
  }

 private:
  bool masked() const { return desensitizeKeys_ != nullptr && desensitizeKeys_->contains(path_); }
  void writeMask() { buffer_.append("\"***\"", 5); }

  // Appends ".name" (or "name" at the top) to the path; returns the length to go back to.
  std::size_t pushPath(std::string_view name) {
    // With the path at "user", pushing "name" gives "user.name" and returns 4; resizing to 4
    // restores "user". A key that itself contains a dot cannot be told from two nested keys.
    std::size_t old = path_.size();
    if (old != 0) path_ += '.';
    path_.append(name);
    return old;
  }

  // Counts one more open container and refuses the first one beyond the limit. Structs that reach
  // themselves through pointers thus end in an error, not in endless recursion. A refusal needs no
  // matching decrement, because the whole pass stops.
  bool enter() { return ++depth_ <= kMaxJSONWriteDepth; }

  void writeString(std::string_view s) { writeJSONString(buffer_, s); }

  void writeTime(const Value& v, std::string_view format) {
    const Time& t = *static_cast<const Time*>(v.ptr);
    // Kept per thread so that its capacity is reused from one time value to the next.
    thread_local std::string text;
    text.clear();
    t.In(CurrentTimeZone()).AppendFormat(text, format);  // an empty format means the default layout
    // Two bytes more than the text, for the quotes. The bytes are written directly into the
    // reserved space and count as output once setEnd is called.
    char* d = buffer_.ensure(text.size() + 2);
    *d++ = '"';
    std::memcpy(d, text.data(), text.size());  // NOLINT(bugprone-not-null-terminated-result): JSON bytes, no C string
    d += text.size();
    *d++ = '"';
    buffer_.setEnd(d);
  }

  // Reads a stored scalar; through memcpy, since the object may be of an enum type.
  template <class T>
  static T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  // Scalars and texts, written straight from their storage; false for other kinds.
  bool writeScalar(const Type* t, const void* p) {
    // Knows nothing of masks, so the caller must have checked the path first. On false nothing has
    // been written, and the caller can go on to another form. The type must not be null.
    switch (t->kind) {
      case Kind::Bool: load<bool>(p) ? buffer_.append("true", 4) : buffer_.append("false", 5); return true;
      case Kind::Int8: writeInt(buffer_, load<std::int8_t>(p)); return true;
      case Kind::Int16: writeInt(buffer_, load<std::int16_t>(p)); return true;
      case Kind::Int32: writeInt(buffer_, load<std::int32_t>(p)); return true;
      case Kind::Int64: writeInt(buffer_, load<std::int64_t>(p)); return true;
      case Kind::Uint8: writeUint(buffer_, load<std::uint8_t>(p)); return true;
      case Kind::Uint16: writeUint(buffer_, load<std::uint16_t>(p)); return true;
      case Kind::Uint32: writeUint(buffer_, load<std::uint32_t>(p)); return true;
      case Kind::Uint64: writeUint(buffer_, load<std::uint64_t>(p)); return true;
      case Kind::Float32: writeDouble(buffer_, double(load<float>(p))); return true;
      case Kind::Float64: writeDouble(buffer_, load<double>(p)); return true;
      case Kind::String: writeString(t->text(p)); return true;
      default: return false;
    }
  }

  // n integers or doubles of the element type `et` from `base`, comma-separated, the kind
  // chosen once for the whole run; false (nothing written) for other element kinds.
  template <class T>
  void writeRun(const char* base, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) buffer_.put(',');
      const T v = load<T>(base + i * sizeof(T));
      if constexpr (std::is_same_v<T, double>) writeDouble(buffer_, v);
      else if constexpr (std::is_signed_v<T>) writeInt(buffer_, v);
      else writeUint(buffer_, v);
    }
  }
  bool writeNumbers(const Type* et, const char* base, std::size_t n) {
    switch (et->kind) {
      case Kind::Int32: writeRun<std::int32_t>(base, n); return true;
      case Kind::Int64: writeRun<std::int64_t>(base, n); return true;
      case Kind::Uint32: writeRun<std::uint32_t>(base, n); return true;
      case Kind::Uint64: writeRun<std::uint64_t>(base, n); return true;
      case Kind::Float64: writeRun<double>(base, n); return true;
      default: return false;
    }
  }

  // The value is passed as its two parts: building and re-reading a Value aggregate on the
  // hot path costs more than the rest of the call.
  bool encodeValue(const Type* t, const void* p) {
    // Pointers and any-typed places are replaced by what they hold first, so that the checks below
    // see the real kind.
    if (t != nullptr && (t->kind == Kind::Pointer || t->kind == Kind::Any)) {
      Value r = RealValue(Value{t, p});
      t = r.type;
      p = r.ptr;
    }
    if (t == nullptr) {
      buffer_.append("null", 4);
      return true;
    }
    // Tested before the kind, so a masked list, map or struct is replaced as a whole and its
    // contents are not visited. A value without a type was already written as null above.
    if (masked()) {
      writeMask();
      return true;
    }
    if (writeScalar(t, p)) return true;
    const Value v{t, p};
    switch (t->kind) {
      case Kind::Time: writeTime(v, kDefaultTimeLayout); return true;
      case Kind::Slice:
      case Kind::Array:
        // Byte lists become one JSON string made from their raw bytes, not an array of numbers. A
        // slice keeps its elements in separate storage, while an array's elements begin at the
        // value itself.
        if (t->isBytes()) {
          const void* data = t->kind == Kind::Slice ? t->listData(v.ptr) : v.ptr;
          writeString(std::string_view(static_cast<const char*>(data), v.len()));
          return true;
        }
        return encodeSlice(v);
      case Kind::Pointer:
      case Kind::Any:  // only empty ones get here
        buffer_.append("null", 4);
        return true;
      case Kind::Map: return encodeMap(v);
      case Kind::Struct: return encodeStruct(v);
      default: writeString(String(v)); return true;
    }
  }

  bool encodeSlice(const Value& v) {
    if (!enter()) return false;
    const std::size_t n = v.len();
    const Type* et = v.type->elem;
    const char* base = static_cast<const char*>(v.type->kind == Kind::Slice ? v.type->listData(v.ptr) : v.ptr);
    buffer_.put('[');
    // Elements share the list's path, which is not masked (else the list would not be
    // written), so scalar elements need no checks.
    if (!writeNumbers(et, base, n)) {
      const bool scalar = isScalarKind(et->kind) || et->kind == Kind::String;
      for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) buffer_.put(',');
        const void* p = base + i * et->size;
        // The result is not looked at here, so every kind that counts as scalar must be one
        // writeScalar handles; otherwise an element would be missing between its commas.
        if (scalar) {
          writeScalar(et, p);
        } else if (!encodeValue(et, p)) {
          return false;
        }
      }
    }
    buffer_.put(']');
    --depth_;
    return true;
  }

  // Writes a map with any-typed keys that are exactly the positions 0..n-1 as an array;
  // false (nothing written) when its keys are anything else.
  bool encodeMapAsArray(const Value& v, bool& ok) {
    // The keys 1 and "0" in a map of two give an array with the value of "0" first. An empty map
    // fits too and becomes []. Nothing is written until all keys have been checked, so on false
    // encodeMap can still start an object.
    const std::size_t n = v.type->mapSize(v.ptr);
    // For each position, the value under the integer, float and text key.
    std::vector<std::array<const void*, 3>> slots(n, {nullptr, nullptr, nullptr});
    bool fits = true;
    v.type->mapForEach(v.ptr, [&](const Value& key, const Value& val) {
      const Any& k = *static_cast<const Any*>(key.ptr);
      Value kv = k.value();
      std::size_t pos = 0;
      int cls = -1;
      if (kv.absent()) {
      } else if (isSignedKind(kv.kind()) && !kv.type->distinct) {
        std::int64_t i = readInt(kv);
        if (i >= 0 && std::uint64_t(i) < n) pos = std::size_t(i), cls = 0;
      } else if (kv.kind() == Kind::Float64) {
        double d = *static_cast<const double*>(kv.ptr);
        // The range is tested before the cast, because converting a NaN or an out-of-range double
        // to an integer is undefined. A key of 1.5 is turned down because it casts to 1, which
        // does not compare equal.
        if (d >= 0 && d < double(n) && d == double(std::size_t(d))) pos = std::size_t(d), cls = 1;
      } else if (kv.kind() == Kind::String && !kv.type->distinct) {
        std::string_view s = kv.type->text(kv.ptr);
        std::size_t i = 0;
        // Nineteen digits at most keep the sum within 64 bits. Longer text may wrap in the loop
        // below, but `digits` is already false by then. "0" counts as a position and "01" does
        // not.
        bool digits = !s.empty() && s.size() <= 19 && (s.size() == 1 || s[0] != '0');
        for (char c : s) {
          if (c < '0' || c > '9') {
            digits = false;
            break;
          }
          i = i * 10 + std::size_t(c - '0');
        }
        if (digits && i < n) pos = i, cls = 2;
      }
      if (cls < 0) {
        fits = false;
        return false;
      }
      slots[pos][std::size_t(cls)] = val.ptr;
      return true;
    });
    if (!fits) return false;
    for (const auto& s : slots) {
      // There are as many entries as positions, so two keys for one position leave another empty.
      // Keys 1 and "1" both land on position 1, position 0 stays free, and the map is written as
      // an object.
      if (!s[0] && !s[1] && !s[2]) return false;
    }
    const Type* et = v.type->elem;
    buffer_.put('[');
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) buffer_.put(',');
      const void* p = slots[i][0] ? slots[i][0] : slots[i][1] ? slots[i][1] : slots[i][2];
      if (!encodeValue(et, p)) {
        // True still means that the array form was chosen; the failure travels in `ok`. Returning
        // false would make encodeMap begin an object after a half-written array.
        ok = false;
        return true;
      }
    }
    buffer_.put(']');
    return true;
  }

  bool encodeMap(const Value& v) {
    if (!enter()) return false;
    bool ok = true;
    if (v.type->key->kind == Kind::Any && encodeMapAsArray(v, ok)) {
      --depth_;
      return ok;
    }
    buffer_.put('{');
    bool first = true;
    const bool textKeys = v.type->key->kind == Kind::String;
    std::string keyText;
    v.type->mapForEach(v.ptr, [&](const Value& key, const Value& val) {
      if (!first) buffer_.put(',');
      first = false;
      std::string_view k;
      if (textKeys) {
        k = key.type->text(key.ptr);
      } else {
        // `k` views keyText, so keyText must stay unchanged until the key has been written and
        // added to the path.
        keyText = String(key);
        k = keyText;
      }
      writeString(k);
      buffer_.put(':');
      // Without masks no path is built and scalars skip encodeValue. With masks the value must go
      // through encodeValue, since that is where the path is checked.
      if (desensitizeKeys_ == nullptr) {
        ok = writeScalar(val.type, val.ptr) || encodeValue(val.type, val.ptr);
      } else {
        std::size_t old = pushPath(k);
        ok = encodeValue(val.type, val.ptr);
        path_.resize(old);
      }
      // `ok` is overwritten at each entry, so a failure is kept only if returning false ends the
      // walk.
      return ok;
    });
    if (!ok) return false;
    buffer_.put('}');
    --depth_;
    return true;
  }

  // Writes just the braces and leaves the members to encodeStructFields, which can then add an
  // embedded struct's members to the same object.
  bool encodeStruct(const Value& v) {
    if (!enter()) return false;
    buffer_.put('{');
    bool first = true;
    if (!encodeStructFields(v, first)) return false;
    buffer_.put('}');
    --depth_;
    return true;
  }

  bool encodeStructFields(const Value& v, bool& first) {
    const EncoderStructDescriptor& d = getEncoderStructDescriptor(v.type);
    for (const EncoderFieldDescriptor& f : d.fields) {
      Value fv = f.field->get(v.ptr);
      if (f.isAnonymous) {
        // An embedded struct, also one behind a pointer, is written in place even if its tag names
        // it, and adds nothing to the path: the mask for its member id is "id". An embedded nil
        // pointer is no struct and is written under its own name like other members.
        Value inner = RealValue(fv);
        if (inner.kind() == Kind::Struct) {
          // Takes a level although no brace is written, so a struct that embeds a pointer to
          // itself is stopped as well. `first` is shared with the inner call to keep the commas
          // right across both.
          if (!enter() || !encodeStructFields(inner, first)) return false;
          --depth_;
          continue;
        }
      }
      if (first) {
        buffer_.append(f.member.data() + 1, f.member.size() - 1);
        first = false;
      } else {
        buffer_.append(f.member);
      }
      if (desensitizeKeys_ == nullptr) {
        if (!encodeField(f, fv)) return false;
      } else {
        std::size_t old = pushPath(f.name);
        // The mask is checked here because encodeField sends scalars out without looking at the
        // path.
        bool ok = masked() ? (writeMask(), true) : encodeField(f, fv);
        path_.resize(old);
        if (!ok) return false;
      }
    }
    return true;
  }

  bool encodeField(const EncoderFieldDescriptor& f, const Value& fv) {
    // The common scalar members go straight out.
    if (writeScalar(fv.type, fv.ptr)) return true;
    // Must come before encodeValue, which would write the time in the default layout and ignore
    // the member's own. A nil time pointer fails the inner test and goes on to encodeValue.
    if (f.isTime) {
      Value t = RealValue(fv);
      if (t.kind() == Kind::Time) {
        writeTime(t, f.timeFormat);
        return true;
      }
    }
    return encodeValue(fv.type, fv.ptr);
  }

  JSONBuffer& buffer_;
  // Null when nothing is to be masked, which also turns off all path keeping.
  const MaskSet* desensitizeKeys_;
  // Dotted path of the value being written, built from the names as they appear in the output.
  // List elements add nothing to it.
  std::string path_;
  // Containers open at the moment, counting embedded structs.
  int depth_ = 0;
};

// Runs one writing pass over a pooled buffer and hands its bytes to `take`.
template <class Out>
Result<Out> encodeWith(const Value& value, std::span<const std::string> keys) {
  const ZoneScope zone;  // every time of the document in one zone
  std::unique_ptr<JSONBuffer> buf = BufferPool::take();
  // Returns the buffer to the pool on every way out, a thrown exception included. It refers to
  // `buf`, so it must be declared after it and is destroyed first.
  struct GiveBack {
    std::unique_ptr<JSONBuffer>& b;
    ~GiveBack() { BufferPool::giveBack(std::move(b)); }
  } giveBack{buf};
  std::optional<MaskSet> mask;
  // An empty key list leaves the mask unset, and the encoder gets a null pointer and takes its
  // shorter route.
  if (!keys.empty()) mask.emplace(keys.begin(), keys.end());
  FastEncoder enc(*buf, mask ? &*mask : nullptr);
  if (auto r = enc.encode(value); !r) return std::unexpected(std::move(r.error()));
  const char* p = buf->data();
  // The result is copied out before giveBack runs, so it does not depend on the pooled buffer.
  return Out(p, p + buf->size());
}

Result<std::vector<std::uint8_t>> fastToJSONBytes(const Value& value, std::span<const std::string> desensitizeKeys) {
  return detail::encodeWith<std::vector<std::uint8_t>>(value, desensitizeKeys);
}

}  // namespace tamrix::cast::detail

namespace tamrix::cast {

// Paths must match exactly and use the written names. "users.name" hides the name in every element
// of the list users, giving {"users":[{"name":"***"}]}. A path that matches nothing has no effect.
Result<std::string> ToJSONMasked(const Value& value, std::span<const std::string> paths) {
  return detail::encodeWith<std::string>(value, paths);
}

Result<std::vector<std::uint8_t>> ToJSONBytes(const Value& value) { return detail::fastToJSONBytes(value); }

Result<std::string> ToJSON(const Value& value) { return detail::encodeWith<std::string>(value, {}); }

}  // namespace tamrix::cast
