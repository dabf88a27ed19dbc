/*
 * Converts a file name for libhdf5's drivers. On Windows it goes from the ANSI code page through
 * UTF-16 to UTF-8, each step sized by a first call and then made. Elsewhere the name passes
 * through unchanged.
 */
#include "v73/reader_program/hdf5_file_name.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace mat_v73 {

#if defined(_WIN32)
std::string hdf5FileName(const std::string &name) {
  if (name.empty()) return name;
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), nullptr, 0);
  // MB_ERR_INVALID_CHARS makes bytes that are invalid in the code page fail this sizing call, so
  // the empty result marks a name that cannot be converted.
  if (length <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), &wide[0], length);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &utf8[0], bytes, nullptr, nullptr);
  return utf8;
}
#else
std::string hdf5FileName(const std::string &name) { return name; }
#endif

}  // namespace mat_v73
