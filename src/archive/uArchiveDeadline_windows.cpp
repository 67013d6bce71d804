// libpq hands out its Winsock socket as an int (PQsocket).
#include "uArchiveDeadline.h"

#include <winsock2.h>

void TArchiveWatchdog::Cut(int socket)
{
    ::shutdown(SOCKET(socket), SD_BOTH);
}
