/*
 * Turns a tool's raw console bytes into UTF-8 text or throws DecodeError. On Windows the bytes
 * pass through UTF-16 in the ANSI code page with invalid characters rejected; elsewhere the
 * lenient replacement decoder from process.h doubles as the validity test.
 */
#include "platform/strict_decode.h"

#include "platform/process.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

#ifdef _WIN32

std::string decode_strict(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // With a null buffer this call only measures the UTF-16 length; MB_ERR_INVALID_CHARS makes it
  // return 0 on any byte invalid in the code page.
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) throw DecodeError("output not decodable in the ANSI code page");
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (m <= 0) throw DecodeError("output not decodable in the ANSI code page");
  std::string out(static_cast<std::size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}

#else

std::string decode_strict(std::string_view bytes) {
  // Every invalid byte grows into a three-byte replacement, so valid text is exactly the text
  // that replacement leaves unchanged.
  std::string text = utf8_with_replacement(bytes);
  if (text != bytes) throw DecodeError("output is not valid UTF-8");
  return text;
}

#endif

}  // namespace platform
