#pragma once
// A field the caller gives no value to keeps its own in the window's memory,
// under a child of the field's id: two such fields never share one.

#include <utility>

#include "kit/tessel/ui/context.hpp"

namespace tessel::detail {

// Shows the field through `show` with `config.*value` pointing at the value
// kept under `field`; reads it before and stores it after, two accesses.
template <class Value, class Config, class Show>
auto show_with_own_value(Context& ctx, Id field, const Config& config, Value* Config::*value, Show&& show) {
  struct Own {
    Value value{};
  };
  const Id key = field.with("own-value");
  Own own = ctx.memory().template get_temp<Own>(key).value_or(Own{});
  Config with_own = config;
  with_own.*value = &own.value;
  auto result = std::forward<Show>(show)(with_own);
  ctx.memory().insert_temp(key, std::move(own));
  return result;
}

}  // namespace tessel::detail
