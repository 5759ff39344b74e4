/*
 * Takes the category by value and moves it into place, sparing a copy for temporaries.
 */
#include "FernhollowLogger/Logger.h"

namespace lumora::fernhollowlogger {

Logger::Logger(std::string category) : category_(std::move(category)) {}

}  // namespace lumora::fernhollowlogger
