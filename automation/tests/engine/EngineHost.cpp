// The generated member bodies, compiled once for every engine-forwarding test.

#include "automation/tests/engine/EngineHost.h"

#define VELKOR_MEMBER_CLASS TEngineHost
#define VELKOR_FORWARD_ENGINE 1
#include "automation/VelkorForwarding.inc"
#undef VELKOR_FORWARD_ENGINE
#undef VELKOR_MEMBER_CLASS
