#pragma once
// Numbers read from web answers. Services send numbers as JSON numbers or as text, and sometimes
// send "NaN", "-9999", "1e400" or a count far beyond anything real; a number is checked finite and
// in range here before it becomes an integer, an index or a size. Every parser of the web sources
// reads its numbers through these.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

// A finite number from a JSON number or a JSON string that holds only a number (blanks around it
// allowed); false for anything else, booleans and null included.
bool AnswerNumber(const nlohmann::json& value, double& out);
// The same for a number given as text.
bool AnswerNumberText(std::string_view text, double& out);

// `value` rounded to the nearest integer when it is finite and the result lies in lo..hi; false
// (out untouched) otherwise.
bool AnswerToInt32(double value, int32_t lo, int32_t hi, int32_t& out);
bool AnswerToInt64(double value, int64_t lo, int64_t hi, int64_t& out);
