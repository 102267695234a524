#pragma once
// JSON number rules of the command answers: shortest round-trip form of each value's own width,
// non-finite values as null.
#include <span>
#include <string>

namespace kelbo {

std::string json_number(double value);
std::string json_number(float value);
// A compact JSON array of 32-bit floats, each in its own shortest form.
std::string json_f32_array(std::span<const float> values);

} // namespace kelbo
