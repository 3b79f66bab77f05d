// Connects the libraries at start-up: the built-in handler table and the hooks
// through which one library reaches another without depending on it.
#pragma once

namespace orvik {

void wire_libraries();

}  // namespace orvik
