#include "net/TlsTypes.h"
