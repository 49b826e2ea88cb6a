/*
 * Ignores its arguments and returns 0 without doing anything else.
 */
#include "controller.h"

int run_application(int, char**)
{
    return 0;
}
