#pragma once

namespace rowsifter::ui {

// The maker's web address shown on the about page. Fixed in the code: the program keeps no
// configuration.
inline constexpr const char *kMakerAddress = "www.example.com";

} // namespace rowsifter::ui
