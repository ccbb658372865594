// Text between the programs, which hold every text in UTF-8, and Windows'
// wide calls, which take UTF-16: every name that Windows can hold, whatever
// the ANSI code page.
#ifndef RIRAVUVAVU_PLATFORM_WINDOWS_TEXT_H_
#define RIRAVUVAVU_PLATFORM_WINDOWS_TEXT_H_

#include <string>
#include <string_view>

// A byte that is no part of valid UTF-8 becomes U+FFFD.
std::wstring windows_wide(std::string_view utf8);
// A lone surrogate, which a file name may hold, becomes U+FFFD.
std::string windows_utf8(std::wstring_view wide);

#endif  // RIRAVUVAVU_PLATFORM_WINDOWS_TEXT_H_
