#include "norle/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "string_stops.h"

namespace norle::json {
namespace {

// Trees are spread over the heap: fetching the block of the value a few
// steps ahead hides most of the memory latency of the walk.
constexpr std::size_t kAhead = 2;

inline void prefetch(const Value& v) {
  if (const void* p = v.heap_block()) __builtin_prefetch(p);
}

// Appends to a string through a stack buffer, so that each token costs a
// few stores instead of calls into the string.
class BufferedOut {
 public:
  explicit BufferedOut(std::string& out) : out_(out) {}
  BufferedOut(const BufferedOut&) = delete;
  BufferedOut& operator=(const BufferedOut&) = delete;
  ~BufferedOut() { flush(); }

  // Room for `n` bytes (n <= kSize) at the returned pointer; commit() ends it.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) flush();
    return p_;
  }
  void commit(char* end) { p_ = end; }
  void put(char c) {
    *room(1) = c;
    ++p_;
  }
  void put(const char* s, std::size_t n) {
    std::memcpy(room(n), s, n);
    p_ += n;
  }
  // A text of at most 15 bytes whose 16 bytes from s.data() may all be
  // read (a String held inline): copied whole when it needs no escape.
  void short_string(std::string_view s) {
#if defined(__SSE2__)
    char* d = room(2 + 6 * 15);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data()));
    if ((detail::string_stops(v) & ((1u << s.size()) - 1)) == 0) {
      d[0] = '"';
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 1), v);
      d[1 + s.size()] = '"';
      commit(d + 2 + s.size());
      return;
    }
    commit(write_json_string(d, s));
#else
    string(s);
#endif
  }
  void string(std::string_view s) {
    if (s.size() <= (kSize - 2) / 6) {
      commit(write_json_string(room(2 + 6 * s.size()), s));
    } else {
      flush();
      write_json_string(out_, s);
    }
  }
  void flush() {
    out_.append(buf_, p_);
    p_ = buf_;
  }

  // The string itself, for writers that append there (flushed first).
  std::string& target() {
    flush();
    return out_;
  }

 private:
  static constexpr std::size_t kSize = 8192;
  std::string& out_;
  char buf_[kSize];
  char* p_ = buf_;
  char* const end_ = buf_ + kSize;
};

// The compact text of a whole tree, without the sink's state: separators
// come from the loop positions.
void write_compact_tree(BufferedOut& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out.put("null", 4);
      return;
    case Value::Kind::Bool:
      if (v.as_bool())
        out.put("true", 4);
      else
        out.put("false", 5);
      return;
    case Value::Kind::U64: {
      char* p = out.room(20);
      out.commit(std::to_chars(p, p + 20, v.as_u64()).ptr);
      return;
    }
    case Value::Kind::I64: {
      char* p = out.room(20);
      out.commit(std::to_chars(p, p + 20, v.as_i64()).ptr);
      return;
    }
    case Value::Kind::F64:
      append_json_float(out.target(), v.as_f64());
      return;
    case Value::Kind::String:
      if (v.heap_block() == nullptr)
        out.short_string(v.as_string());
      else
        out.string(v.as_string());
      return;
    case Value::Kind::Array: {
      const Array& a = v.as_array();
      out.put('[');
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i + kAhead < a.size()) prefetch(a[i + kAhead]);
        if (i != 0) out.put(',');
        write_compact_tree(out, a[i]);
      }
      out.put(']');
      return;
    }
    case Value::Kind::Object: {
      const Object& o = v.as_object();
      const Member* m = o.begin();
      out.put('{');
      for (std::size_t i = 0; i < o.size(); ++i) {
        if (i + kAhead < o.size()) prefetch(m[i + kAhead].value);
        if (i != 0) out.put(',');
        if (m[i].key.heap_block() == nullptr)
          out.short_string(m[i].key);
        else
          out.string(m[i].key);
        out.put(':');
        write_compact_tree(out, m[i].value);
      }
      out.put('}');
      return;
    }
  }
}

}  // namespace

Value* ValueWriter::put(Value v) {
  if (open_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  Value& parent = *open_.back();
  if (parent.kind() == Value::Kind::Array) {
    Array& a = parent.as_array();
    a.push_back(std::move(v));
    return &a.back();
  }
  return &parent.as_object().insert_or_assign(key_, std::move(v));
}

void ValueWriter::u128(unsigned __int128 n) {
  if (n <= UINT64_MAX)
    put(Value(static_cast<std::uint64_t>(n)));
  else
    put(Value(static_cast<double>(n)));
}

void ValueWriter::f32(float x) {
  if (!std::isfinite(x)) {
    put(Value());
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, x);
  double d = 0;
  std::from_chars(buf, res.ptr, d);
  put(Value(d));
}

void TextWriter::value(const Value& v) {
  if (!pretty_) {
    before_value();
    {
      BufferedOut out(out_);
      write_compact_tree(out, v);
    }
    has_items_ = true;
    return;
  }
  switch (v.kind()) {
    case Value::Kind::Null:
      null();
      return;
    case Value::Kind::Bool:
      boolean(v.as_bool());
      return;
    case Value::Kind::U64:
      u64(v.as_u64());
      return;
    case Value::Kind::I64:
      i64(v.as_i64());
      return;
    case Value::Kind::F64:
      f64(v.as_f64());
      return;
    case Value::Kind::String:
      string(v.as_string());
      return;
    case Value::Kind::Array: {
      begin_array();
      const Array& a = v.as_array();
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i + kAhead < a.size()) prefetch(a[i + kAhead]);
        value(a[i]);
      }
      end_array();
      return;
    }
    case Value::Kind::Object: {
      begin_object();
      const Object& o = v.as_object();
      const Member* m = o.begin();
      for (std::size_t i = 0; i < o.size(); ++i) {
        if (i + kAhead < o.size()) prefetch(m[i + kAhead].value);
        key(m[i].key);
        value(m[i].value);
      }
      end_object();
      return;
    }
  }
}

void write_compact(const Value& v, std::string& out) { TextWriter(out).value(v); }

void write_pretty(const Value& v, std::string& out) {
  TextWriter(out, TextWriter::Layout::Pretty).value(v);
}

void write_canonical(const Value& v, std::string& out) { write_compact(v, out); }

}  // namespace norle::json
