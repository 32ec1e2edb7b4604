// A small JSON writer: objects, arrays, strings, numbers, booleans, null.
#ifndef ZEPHRAN_TOOL_JSON_H
#define ZEPHRAN_TOOL_JSON_H

#include <string>
#include <vector>

namespace zephran_tool {

class Json {
public:
    static Json Object() { return Json(Kind::kObject); }
    static Json Array() { return Json(Kind::kArray); }
    static Json String(const std::string& s);
    static Json Number(long long n);
    static Json Bool(bool b);
    static Json Null();

    // Objects keep their keys in the order they were set.
    Json& Set(const std::string& key, Json value);
    Json& Push(Json value);

    // Two-space indentation, one key per line.
    std::string Dump(int indent = 0) const;
    // All on one line, for JSON Lines.
    std::string DumpLine() const;

private:
    enum class Kind { kObject, kArray, kScalar };
    explicit Json(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string scalar_;
    std::vector<std::pair<std::string, Json>> members_;
    std::vector<Json> items_;
};

// The octets as a JSON string literal: well-formed UTF-8 passes through,
// control characters become \u00XX, U+2028, U+2029 and the bidirectional
// controls \u2028 and the like, and an octet that is not UTF-8 becomes the
// Latin-1 character of that octet (\u00XX).
std::string JsonQuote(const std::string& text);

} // namespace zephran_tool

#endif
