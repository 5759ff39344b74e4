/*
 * Gives the abstract chooser's virtual destructor its out-of-line definition.
 */
#include "FileChooser/FileChooser.h"

namespace lumora::platform {

FileChooser::~FileChooser() = default;

}  // namespace lumora::platform
