// The Printer MIB table columns that the table exports read, in dotted form
// ending in the device arc, and the name of one row of them.
#ifndef ZEPHRAN_TESTS_E2E_TABLE_COLUMNS_H
#define ZEPHRAN_TESTS_E2E_TABLE_COLUMNS_H

#include <string>

namespace zephran_test {

inline const std::string kInputType = "1.3.6.1.2.1.43.8.2.1.2.1.";
inline const std::string kInputMaxCapacity = "1.3.6.1.2.1.43.8.2.1.9.1.";
inline const std::string kInputName = "1.3.6.1.2.1.43.8.2.1.13.1.";
inline const std::string kOutputMaxCapacity = "1.3.6.1.2.1.43.9.2.1.4.1.";
inline const std::string kOutputName = "1.3.6.1.2.1.43.9.2.1.7.1.";
inline const std::string kLangFamily = "1.3.6.1.2.1.43.15.1.1.2.1.";
inline const std::string kLangLevel = "1.3.6.1.2.1.43.15.1.1.3.1.";
inline const std::string kDescription = "1.3.6.1.2.1.43.15.1.1.5.1.";

inline std::string Row(const std::string& column, int row) {
    return column + std::to_string(row);
}

} // namespace zephran_test

#endif
