/*
 * Sets the variable through Win32, where a null value removes it.
 */
#include "settings/test_environment.h"

#include <windows.h>

void SetTestVariable(const char* variable, const std::optional<std::string>& text) {
    SetEnvironmentVariableA(variable, text ? text->c_str() : nullptr);
}
