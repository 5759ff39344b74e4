#pragma once

// What a browser does with the sign-in's start page, without a browser: one
// GET, and the redirect's target.

#include <string>

namespace lumora::testsupport {

// The "Location" of the 302 that `url` (http://127.0.0.1:<port>/...) answers
// with; empty when the answer is no redirect.
std::string redirectLocation(const std::string& url);

}  // namespace lumora::testsupport
