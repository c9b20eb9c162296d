/*
 * Gives the value tree its member lookup and its structural equality. Equality recurses through
 * the same operator from containers down to scalars, and neither positions nor an object's closing
 * place take part.
 */
#include "core/json/value.hpp"

#include <algorithm>

namespace mln::json {

Object::Object() = default;
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

const Value* Object::find(std::string_view key) const noexcept {
  // Searching from the back makes the later of repeated keys win: with members a:1, a:2 the result
  // points at 2. It does not rely on sorted members.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) noexcept {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

bool operator==(const Value& a, const Value& b) {
  // Unsigned 1 and Double 1.0 therefore differ, and each accessor below meets its matching-kind
  // rule.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Boolean: return a.as_boolean() == b.as_boolean();
    case Kind::Unsigned: return a.as_unsigned() == b.as_unsigned();
    case Kind::Negative: return a.as_negative() == b.as_negative();
    case Kind::Double: return a.as_double() == b.as_double();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: return a.as_array() == b.as_array();
    case Kind::Object: {
      const auto& x = a.as_object().members;
      const auto& y = b.as_object().members;
      // Members pair up in stored order, so the same members written in another order compare
      // unequal.
      return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                        [](const Member& m, const Member& n) {
                          return m.key == n.key && m.value == n.value;
                        });
    }
  }
  return false;
}

}  // namespace mln::json
