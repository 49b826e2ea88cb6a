#include "app/controller.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    int code = run_application(argc, argv);
    // Calling threads may still run: end without static destructors racing them.
    std::fflush(nullptr);
    std::_Exit(code);
}
