#include "server/server.h"

int main()
{
    return server::serverMain();
}
