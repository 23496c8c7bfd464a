// Numbers read from JSON texts that come from outside (the engine's results,
// the host's history filter) into fixed-width integers.
#pragma once

#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace halvern {

// A JSON number as `Integer`. Integers convert as the JSON library converts
// them (modulo the target's width); a floating value is cut toward zero and
// refused when that does not fit `Integer` (NaN and infinities included),
// since converting it would be undefined behaviour. Any other type, booleans
// included, is refused. Never throws.
template <typename Integer>
std::optional<Integer> JsonToInteger(const nlohmann::json& value) noexcept {
  using json = nlohmann::json;
  switch (value.type()) {
    case json::value_t::number_integer:
      return static_cast<Integer>(value.get_ref<const json::number_integer_t&>());
    case json::value_t::number_unsigned:
      return static_cast<Integer>(value.get_ref<const json::number_unsigned_t&>());
    case json::value_t::number_float: {
      const double truncated = std::trunc(value.get_ref<const json::number_float_t&>());
      // Both bounds are exact doubles: the lowest value, and 2^digits just
      // beyond the highest.
      const double lowest = static_cast<double>(std::numeric_limits<Integer>::min());
      const double beyond = std::ldexp(1.0, std::numeric_limits<Integer>::digits);
      if (!(truncated >= lowest && truncated < beyond)) return std::nullopt;
      return static_cast<Integer>(truncated);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace halvern
