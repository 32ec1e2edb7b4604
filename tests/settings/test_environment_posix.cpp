/*
 * Replaces the variable's value through setenv, or removes it through unsetenv.
 */
#include "settings/test_environment.h"

#include <cstdlib>

void SetTestVariable(const char* variable, const std::optional<std::string>& text) {
    if (text)
        setenv(variable, text->c_str(), 1);
    else
        unsetenv(variable);
}
