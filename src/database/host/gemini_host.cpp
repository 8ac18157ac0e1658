// The Gemini host name a program is built for: KESTRINO_GEMINI_HOST, set from the CMake option of the
// same name. Each program links this one file, so a program for another name is relinked, not rebuilt.
#include "database/site.h"

namespace database {

const std::string_view GeminiHost = KESTRINO_GEMINI_HOST;

}  // namespace database
