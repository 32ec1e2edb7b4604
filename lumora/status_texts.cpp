#include "status_texts.h"

#include <cstring>

const char* const kStatusTitlePrefixes[kStatusTitleCount] = {
    "Status Monitor - ",
    "\x83\x58\x83\x65\x81\x5B\x83\x5E\x83\x58\x83\x82\x83\x6A\x83\x5E\x81\x5B\x20\x2D\x20",
    "Moniteur d'\xE9tat - ",
};

namespace {

// A bounded writer: once something does not fit it stays failed.
class LineWriter {
public:
    LineWriter(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {
        buffer_[0] = '\0';
    }
    void Put(char c) {
        if (length_ + 1 >= capacity_) {
            failed_ = true;
            return;
        }
        buffer_[length_++] = c;
        buffer_[length_] = '\0';
    }
    void Put(const char* text) {
        for (; *text != '\0' && !failed_; ++text)
            Put(*text);
    }
    void PutRepeated(char c, std::size_t n) {
        for (std::size_t i = 0; i < n && !failed_; ++i)
            Put(c);
    }
    // Gives false, and leaves the buffer empty, when anything was refused.
    bool Finish() {
        if (failed_)
            buffer_[0] = '\0';
        return !failed_;
    }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool failed_ = false;
};

bool NeedsQuotes(const char* argument) {
    return *argument == '\0' || std::strpbrk(argument, " \t\n\v\"") != nullptr;
}

// Backslashes are literal except in front of a double quote, where each
// pair stands for one; so a run of them is doubled before a quote, and
// before the closing quote too.
void PutQuotedArgument(LineWriter& out, const char* argument, LeadByteTest is_lead_byte) {
    out.Put('"');
    for (const char* p = argument;;) {
        std::size_t backslashes = 0;
        while (*p == '\\') {
            ++backslashes;
            ++p;
        }
        if (*p == '\0') {
            out.PutRepeated('\\', backslashes * 2);
            break;
        }
        out.PutRepeated('\\', *p == '"' ? backslashes * 2 + 1 : backslashes);
        // The system reads a lead byte and the byte after it as one
        // character, so that byte is neither a backslash nor a quote. A lead
        // byte that ends the text stands alone.
        if (is_lead_byte(static_cast<unsigned char>(*p)) && p[1] != '\0')
            out.Put(*p++);
        out.Put(*p++);
    }
    out.Put('"');
}

} // namespace

void CopyDeviceText(const char* text, char (&device)[kDeviceTextCapacity]) noexcept {
    std::size_t i = 0;
    for (; i + 1 < kDeviceTextCapacity && text[i] != '\0'; ++i)
        device[i] = text[i];
    device[i] = '\0';
}

bool ComposeStatusTitle(const char* prefix, const char* display_name,
                        char (&title)[kStatusTitleCapacity]) noexcept {
    LineWriter out(title, kStatusTitleCapacity);
    out.Put(prefix);
    out.Put(display_name);
    return out.Finish();
}

bool ComposeCommandLine(const char* program_path, const char* device_text,
                        LeadByteTest is_lead_byte, char (&line)[kCommandLineCapacity]) noexcept {
    LineWriter out(line, kCommandLineCapacity);
    const std::size_t path_length = std::strlen(program_path);
    const char* first_quote = std::strchr(program_path, '"');
    if (path_length == 0)
        return false;
    if (first_quote == nullptr) {
        // Unquoted, "C:\Program Files\..." would first be tried as
        // "C:\Program.exe".
        out.Put('"');
        out.Put(program_path);
        out.Put('"');
    } else {
        // The program's name ends at its second quote whatever precedes it,
        // so only a value that is one quoted whole can go on as it is.
        const bool quoted_whole =
            first_quote == program_path && path_length >= 3 &&
            program_path[path_length - 1] == '"' &&
            std::strchr(program_path + 1, '"') == program_path + path_length - 1;
        if (!quoted_whole) {
            out.Finish();
            return false;
        }
        out.Put(program_path);
    }
    out.Put(' ');
    if (NeedsQuotes(device_text))
        PutQuotedArgument(out, device_text, is_lead_byte);
    else
        out.Put(device_text);
    return out.Finish();
}
