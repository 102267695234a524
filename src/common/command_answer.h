#pragma once
#include <string>

namespace kelbo {

// A command's answer: compact JSON text, raw body bytes, a plain UTF-8 text, or the error text
// for the page.
struct CommandAnswer {
    enum class Kind { json, bytes, error, text };
    Kind kind = Kind::json;
    std::string data;
    // With `json`: one more text member of the object `data` describes, carried beside it as a
    // plain string. A file's contents travel so, never escaped into JSON and parsed again.
    std::string text_member;
    std::string text;

    static CommandAnswer json(std::string text) { return {Kind::json, std::move(text), {}, {}}; }
    // `utf8` must be valid UTF-8.
    static CommandAnswer plain_text(std::string utf8) {
        return {Kind::text, std::move(utf8), {}, {}};
    }
    static CommandAnswer null() { return {Kind::json, "null", {}, {}}; }
    static CommandAnswer bytes(std::string raw) { return {Kind::bytes, std::move(raw), {}, {}}; }
    static CommandAnswer error(std::string text) { return {Kind::error, std::move(text), {}, {}}; }
};

} // namespace kelbo
