// A text formatted as printf formats it, of at most 255 characters: the
// call records and reasons the stand-ins give are short.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}
