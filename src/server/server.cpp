#include "server/server.h"

#include <cstdio>

namespace server {

int serverMain()
{
    fputs("ok\n.\n", stdout);
    fflush(stdout);
    return 0;
}

} // namespace server
