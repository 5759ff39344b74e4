// libScreenTap.so: everything lives in the core; the version script keeps
// the ScreenCapture_ family as the only exports.
#include "plugins/screentap/ScreenCapture.h"
