#pragma once
#include <string>

namespace kelbo {

// A command's answer: compact JSON text, raw body bytes, or the error text for the page.
struct CommandAnswer {
    enum class Kind { json, bytes, error };
    Kind kind = Kind::json;
    std::string data;

    static CommandAnswer json(std::string text) { return {Kind::json, std::move(text)}; }
    static CommandAnswer null() { return {Kind::json, "null"}; }
    static CommandAnswer bytes(std::string raw) { return {Kind::bytes, std::move(raw)}; }
    static CommandAnswer error(std::string text) { return {Kind::error, std::move(text)}; }
};

} // namespace kelbo
