// The profile glue in the daemon itself with the test as the framework's
// Bluetooth service and as the profiles' clients, which attach once the
// glue has registered them; the rest is GlueKvld's (glue_e2e_fixture.h).
#pragma once

#include <string>
#include <vector>

#include "glue_e2e_fixture.h"

namespace kvl_glue {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
inline const std::string kAddrA = "02:4B:56:00:00:0A";
inline const Bytes kAddrB = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};

class GlueTwoStacks : public kvl_e2e::GlueKvld {};

}  // namespace kvl_glue
