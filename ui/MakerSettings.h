#pragma once

namespace rowsifter::ui {

// The maker's addresses. Fixed in the code: the program keeps no configuration.

// Shown on the about page.
inline constexpr const char *kMakerAddress = "www.example.com";

// The home page ("软件更新") and the online text-tool page ("在线文本工具"); each ends in the
// query key, and the link adds the program identifier and the version text.
inline constexpr const char *kHomePageAddress = "https://www.example.com/?v=";
inline constexpr const char *kTextToolPageAddress = "https://tools.example.com/?v=";

} // namespace rowsifter::ui
