// Not written yet.
#include "platform/dde/DdeServer.h"
