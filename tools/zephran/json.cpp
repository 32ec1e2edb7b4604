/*
 * Builds JSON text from a tree of values. A scalar is turned into its final text when it is made,
 * so the tree holds finished literals at its leaves, while objects and arrays keep their children
 * by value. The two dump functions then walk the tree recursively, one with line breaks and one
 * without. Keys and string values both pass through the same quoting function, so they follow the
 * same escaping rules.
 */
#include "json.h"

#include "text.h"

#include <cstdio>

namespace zephran_tool {

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    const auto escape = [&out](unsigned value) {
        // Backslash, "u", four hex digits and the terminator take seven bytes. A value above
        // 0xFFFF would need a surrogate pair, which this does not write.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
        out += escaped;
    };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char* named = c == '"'    ? "\\\""
                            : c == '\\' ? "\\\\"
                            : c == '\n' ? "\\n"
                            : c == '\r' ? "\\r"
                            : c == '\t' ? "\\t"
                                        : nullptr;
        if (named != nullptr) {
            out += named;
            ++i;
            continue;
        }
        char32_t code_point = 0;
        const std::size_t n = Utf8SequenceAt(text, i, &code_point);
        if (n == 0) {
            // Not UTF-8: the octet read as Latin-1, so nothing is lost.
            escape(c);
            ++i;
        } else if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
                   IsBidiControlOrLineSeparator(code_point)) {
            escape(static_cast<unsigned>(code_point));
            i += n;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out + "\"";
}

Json Json::String(const std::string& s) {
    Json j(Kind::kScalar);
    j.scalar_ = JsonQuote(s);
    return j;
}

Json Json::Number(long long n) {
    Json j(Kind::kScalar);
    j.scalar_ = std::to_string(n);
    return j;
}

Json Json::Bool(bool b) {
    Json j(Kind::kScalar);
    j.scalar_ = b ? "true" : "false";
    return j;
}

Json Json::Null() {
    Json j(Kind::kScalar);
    j.scalar_ = "null";
    return j;
}

// Appends without looking for the key, so a key set twice is written twice.
Json& Json::Set(const std::string& key, Json value) {
    members_.emplace_back(key, std::move(value));
    return *this;
}

Json& Json::Push(Json value) {
    items_.push_back(std::move(value));
    return *this;
}

std::string Json::DumpLine() const {
    switch (kind_) {
    case Kind::kScalar:
        return scalar_;
    case Kind::kObject: {
        std::string out = "{";
        for (std::size_t i = 0; i < members_.size(); ++i)
            out +=
                (i ? "," : "") + JsonQuote(members_[i].first) + ":" + members_[i].second.DumpLine();
        return out + "}";
    }
    case Kind::kArray: {
        std::string out = "[";
        for (std::size_t i = 0; i < items_.size(); ++i)
            out += (i ? "," : "") + items_[i].DumpLine();
        return out + "]";
    }
    }
    return "null";
}

std::string Json::Dump(int indent) const {
    // The indent is the column of the closing bracket, and children sit two further in. The
    // opening bracket gets no padding because the caller has already written the line up to it: at
    // indent 2, members start at column 4 and the brace closes at column 2.
    const std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
    const std::string close(static_cast<std::size_t>(indent), ' ');
    switch (kind_) {
    case Kind::kScalar:
        return scalar_;
    case Kind::kObject: {
        if (members_.empty())
            return "{}";
        std::string out = "{\n";
        for (std::size_t i = 0; i < members_.size(); ++i) {
            out += pad + JsonQuote(members_[i].first) + ": " + members_[i].second.Dump(indent + 2);
            out += i + 1 < members_.size() ? ",\n" : "\n";
        }
        return out + close + "}";
    }
    case Kind::kArray: {
        if (items_.empty())
            return "[]";
        std::string out = "[\n";
        for (std::size_t i = 0; i < items_.size(); ++i) {
            out += pad + items_[i].Dump(indent + 2);
            out += i + 1 < items_.size() ? ",\n" : "\n";
        }
        return out + close + "]";
    }
    }
    return "null";
}

} // namespace zephran_tool
