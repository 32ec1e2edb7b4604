// Sets or removes one variable of this process's environment, as the
// settings readers see it.
#ifndef ZEPHRAN_TESTS_SETTINGS_TEST_ENVIRONMENT_H
#define ZEPHRAN_TESTS_SETTINGS_TEST_ENVIRONMENT_H

#include <optional>
#include <string>

// Platform: `text` set as the variable's value, or the variable removed.
void SetTestVariable(const char* variable, const std::optional<std::string>& text);

#endif
