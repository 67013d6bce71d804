/*
 * On Linux, the watchdog's cut shuts the socket down both ways, so a blocked read returns.
 */
#include "uArchiveDeadline.h"

#include <sys/socket.h>

void TArchiveWatchdog::Cut(int socket)
{
    ::shutdown(socket, SHUT_RDWR);
}
