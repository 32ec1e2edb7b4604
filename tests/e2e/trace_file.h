// A trace file of a test's own in the temporary folder, removed before and
// after, read back as lines.
#ifndef ZEPHRAN_TESTS_E2E_TRACE_FILE_H
#define ZEPHRAN_TESTS_E2E_TRACE_FILE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zephran_test {

class TraceFile {
public:
    explicit TraceFile(const std::string& name)
        : path_(::testing::TempDir() + "zephran-trace-" + name + ".log") {
        Clear();
    }
    ~TraceFile() { Clear(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    const std::string& path() const { return path_; }
    void Clear() const { std::remove(path_.c_str()); }

    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The file's lines; a last one without its newline counts too.
    std::vector<std::string> Lines() const {
        std::istringstream in(Text());
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

private:
    std::string path_;
};

} // namespace zephran_test

#endif
