#include "json.h"

#include <cstdio>

namespace zephran_tool {

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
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

Json& Json::Set(const std::string& key, Json value) {
    members_.emplace_back(key, std::move(value));
    return *this;
}

Json& Json::Push(Json value) {
    items_.push_back(std::move(value));
    return *this;
}

std::string Json::Dump(int indent) const {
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
