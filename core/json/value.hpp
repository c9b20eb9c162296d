#pragma once
// The JSON value tree.
//
// Numbers keep the class the text gave them: a non-negative integer is
// Unsigned (64-bit), a negative one Negative (signed 64-bit), and anything
// with a fraction or an exponent, or an integer too large for 64 bits, a
// Double. Every value remembers where it started in the text; object members
// also remember where their key started, and containers where they ended, so
// readers that report positions can do so.
//
// An Object holds its members either sorted by key bytes with each key once
// (the later of repeated keys wins), or in written order with repeats kept,
// depending on how it was parsed (parse.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mln::json {

// 1-based line and column (in bytes) of a place in the text; 0 when unknown.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Negative, Double, String, Array, Object };

class Value;
struct Member;

using Array = std::vector<Value>;

struct Object {
  std::vector<Member> members;
  Position end;  // the closing brace

  // Defined where Member is complete: clang will not make the implicit ones
  // over the incomplete element type.
  Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  // The last member with this key, or nullptr.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
};

class Value {
 public:
  Value() = default;  // null

  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(std::in_place_index<1>, b); }
  static Value unsigned_integer(std::uint64_t n) { return Value(std::in_place_index<2>, n); }
  // `n` must be negative; non-negative integers are Unsigned.
  static Value negative_integer(std::int64_t n) { return Value(std::in_place_index<3>, n); }
  static Value number(double d) { return Value(std::in_place_index<4>, d); }
  static Value string(std::string s) { return Value(std::in_place_index<5>, std::move(s)); }
  static Value array(Array a) { return Value(std::in_place_index<6>, std::move(a)); }
  static Value object(Object o) { return Value(std::in_place_index<7>, std::move(o)); }

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }
  bool is_string() const noexcept { return kind() == Kind::String; }

  // Accessors require the matching kind.
  bool as_boolean() const { return std::get<1>(data_); }
  std::uint64_t as_unsigned() const { return std::get<2>(data_); }
  std::int64_t as_negative() const { return std::get<3>(data_); }
  double as_double() const { return std::get<4>(data_); }
  const std::string& as_string() const { return std::get<5>(data_); }
  std::string& as_string() { return std::get<5>(data_); }
  const Array& as_array() const { return std::get<6>(data_); }
  Array& as_array() { return std::get<6>(data_); }
  const Object& as_object() const { return std::get<7>(data_); }
  Object& as_object() { return std::get<7>(data_); }

  Position position() const noexcept { return position_; }
  void set_position(Position p) noexcept { position_ = p; }

  // Structural equality; positions are not compared.
  friend bool operator==(const Value& a, const Value& b);

 private:
  template <std::size_t I, class T>
  Value(std::in_place_index_t<I> i, T&& v) : data_(i, std::forward<T>(v)) {}

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
  Position position_;
};

struct Member {
  std::string key;
  Value value;
  Position key_position;
};

}  // namespace mln::json
