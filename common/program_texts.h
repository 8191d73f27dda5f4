// The texts that set each program apart from the others, in one place: its
// banner title, with the project's version, and its first usage line.
#pragma once

#include "common/frame.h"
#include "common/suite_version.h"  // made by the build: SUITE_VERSION

namespace frame {

inline constexpr ProgramTexts korven_texts{"KORVEN - Nodelist Generator ver. " SUITE_VERSION, "usage: KORVEN [-d]"};
inline constexpr ProgramTexts mirask_texts{"MIRASK - Nodelist Network ver. " SUITE_VERSION,
                                           "usage: MIRASK <zone>:<net>"};
inline constexpr ProgramTexts teblon_texts{"TEBLON - Nodelist Check ver. " SUITE_VERSION, "usage: TEBLON"};
inline constexpr ProgramTexts vardus_texts{"VARDUS - Nodelist Listing ver. " SUITE_VERSION,
                                           "usage: VARDUS ok < nodelist [> text]"};

}  // namespace frame
