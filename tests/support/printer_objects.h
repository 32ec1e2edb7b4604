// The objects the exports ask for, in dotted form, for every test that
// serves or checks them. Columns end in ".1." (device 1): Row() appends the
// row number.
#ifndef ZEPHRAN_TESTS_SUPPORT_PRINTER_OBJECTS_H
#define ZEPHRAN_TESTS_SUPPORT_PRINTER_OBJECTS_H

#include <string>

namespace zephran_test {

// The scalar exports' objects.
inline constexpr char kSysDescrOid[] = "1.3.6.1.2.1.1.1.0";
inline constexpr char kFinisherOid[] = "1.3.6.1.4.1.3917.405.1.6.10.1.1.9.1.1";
inline constexpr char kHddOid[] = "1.3.6.1.2.1.25.3.6.1.2.2";
inline constexpr char kDupOid[] = "1.3.6.1.2.1.43.13.4.1.9.1.2";
inline constexpr char kMemSizeOid[] = "1.3.6.1.2.1.25.2.2.0";
inline constexpr char kPunchOid[] = "1.3.6.1.4.1.3917.405.1.6.4.2.1.12.1.1";
inline constexpr char kSpoolerOid[] = "1.3.6.1.4.1.3917.402.1.1.2.1.3.2";
inline constexpr char kUserInfoUpdateOid[] = "1.3.6.1.4.1.3917.402.2.1.7.0";
inline constexpr char kUserDescrOid[] = "1.3.6.1.4.1.3917.402.2.3.1.2.1";

// Columns of device 1's Printer MIB tables.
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
