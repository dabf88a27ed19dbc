/*
 * printf-style formatting into a std::string, through one 512-byte stack buffer.
 */
#include "common/text_format.h"

#include <cstdio>

std::string formatTextList(const char *pattern, va_list arguments) {
  char text[512];
  // Longer text is cut to 511 characters, still NUL-terminated.
  std::vsnprintf(text, sizeof text, pattern, arguments);
  return text;
}

std::string formatText(const char *pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  std::string text = formatTextList(pattern, arguments);
  va_end(arguments);
  return text;
}
